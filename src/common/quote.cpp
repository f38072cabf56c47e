/*
 * Builds a double-quoted, escaped form of a text. quoteText decodes it rune by rune with
 * decodeUtf8, copies printable runes as their original bytes, puts a backslash before quotes and
 * backslashes, and passes every other rune to appendEscaped. isPrintable decides with fixed checks
 * plus the hiddenRunes table, and appendHex writes fixed-width hexadecimal escapes.
 */
#include "common/quote.h"

#include <cstdint>

#include "common/utf8.h"

namespace divuruv {
namespace {

struct RuneRange {
    char32_t first;
    char32_t last;
};

// Code points shown escaped besides the controls: spaces other than the blank, line and
// paragraph separators, format characters and private-use areas.
constexpr RuneRange hiddenRunes[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},    {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},    {0xE000, 0xF8FF},
    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool isPrintable(char32_t rune) {
    if (rune < 0x20 || rune == 0x7F) return false;
    if (rune >= 0x80 && rune < 0xA0) return false;  // C1 controls
    // Masking the low bit catches both of the last two code points of each plane, such as U+FFFE
    // and U+FFFF.
    if ((rune & 0xFFFE) == 0xFFFE) return false;    // noncharacters at the end of each plane
    for (const RuneRange& range : hiddenRunes) {
        if (rune >= range.first && rune <= range.last) return false;
    }
    return true;
}

const char* hexDigits = "0123456789abcdef";

// Writes the given number of hex digits, most significant nibble first: the value 0x1b with 2
// digits gives "\x1b".
void appendHex(std::string& out, char prefix, std::uint32_t value, int digits) {
    out += '\\';
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t rune) {
    switch (rune) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    if (rune < 0x80) {
        appendHex(out, 'x', rune, 2);
    } else if (rune < 0x10000) {
        appendHex(out, 'u', rune, 4);
    } else {
        appendHex(out, 'U', rune, 8);
    }
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t rune = 0;
        size_t length = decodeUtf8(text, pos, rune);
        // A zero length marks a byte that starts no valid sequence. It is shown as \x and one
        // byte, so 0xff becomes "\xff", and decoding resumes at the next byte.
        if (length == 0) {
            appendHex(out, 'x', static_cast<unsigned char>(text[pos]), 2);
            ++pos;
            continue;
        }
        if (rune == '"' || rune == '\\') {
            out += '\\';
            out += static_cast<char>(rune);
        } else if (isPrintable(rune)) {
            // The original bytes are copied rather than re-encoded, so the output keeps the
            // input's exact encoding.
            out.append(text.substr(pos, length));
        } else {
            appendEscaped(out, rune);
        }
        pos += length;
    }
    return out + "\"";
}

}  // namespace divuruv
