#pragma once

#include <cstddef>
#include <string_view>

namespace divuruv {

// Decodes the UTF-8 sequence that starts at text[pos] into rune and returns its length
// in bytes, or 0 when no valid sequence starts there (stray continuation byte, overlong
// form, surrogate, code point above U+10FFFF, or a sequence cut short).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& rune);

}  // namespace divuruv
