#include <cstddef>

#include "inspection/installer_check.h"

namespace divuruv {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the UTF-8 character at text[pos]; a byte that does not begin a valid sequence
// (stray continuation, overlong form, surrogate, cut short) is U+FFFD, one byte long.
char32_t decodeCharacter(std::string_view text, size_t pos, size_t& length) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80) return lead;
    size_t size;
    char32_t minimum;
    char32_t rune;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, minimum = 0x80, rune = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, minimum = 0x800, rune = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, minimum = 0x10000, rune = lead & 0x07u;
    } else {
        return replacementCharacter;
    }
    if (pos + size > text.size()) return replacementCharacter;
    for (size_t i = 1; i < size; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return replacementCharacter;
        rune = (rune << 6) | (byte(pos + i) & 0x3Fu);
    }
    if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
        return replacementCharacter;
    }
    length = size;
    return rune;
}

}  // namespace

bool IsText(std::string_view sample) {
    const std::string_view counted = sample.substr(0, 1024);
    const size_t n = counted.size();
    size_t pos = 0;
    while (pos < n) {
        // Characters that start in the last three bytes may be cut off by the sample's
        // end, so they are never judged.
        if (pos + 4 > n) break;
        size_t length = 1;
        const char32_t rune = decodeCharacter(counted, pos, length);
        if (rune == replacementCharacter) return false;
        if (rune < 0x20 && rune != '\t' && rune != '\n' && rune != '\f') return false;
        pos += length;
    }
    return true;
}

}  // namespace divuruv
