#include "repository/table_text.h"

namespace divuruv {
namespace {

// Length of the valid UTF-8 sequence at text[pos], or 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length;
    char32_t rune;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, rune = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, rune = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, rune = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        rune = (rune << 6) | (byte(pos + i) & 0x3F);
    }
    if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = sequenceLength(text, pos);
        pos += length == 0 ? 1 : length;
        ++count;
    }
    return count;
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string padded(text);
    std::size_t count = characterCount(text);
    if (count < width) padded.append(width - count, ' ');
    return padded;
}

}  // namespace divuruv
