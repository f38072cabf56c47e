/*
 * Measures and pads text by UTF-8 characters rather than bytes, so table columns line up.
 */
#include "repository/table_text.h"

#include "common/utf8.h"

namespace divuruv {

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t rune = 0;
        std::size_t length = decodeUtf8(text, pos, rune);
        // A zero length would never advance, so one byte is skipped.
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
