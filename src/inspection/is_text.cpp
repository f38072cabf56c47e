#include <cstddef>

#include "common/utf8.h"
#include "inspection/installer_check.h"

namespace divuruv {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// The character at text[pos]; a byte that does not begin a valid sequence is U+FFFD,
// one byte long.
char32_t decodeCharacter(std::string_view text, size_t pos, size_t& length) {
    char32_t rune = 0;
    length = decodeUtf8(text, pos, rune);
    if (length > 0) return rune;
    length = 1;
    return replacementCharacter;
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
