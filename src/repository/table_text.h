#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace divuruv {

// Number of characters in UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t characterCount(std::string_view text);

// The text followed by blanks up to width characters; a longer text is kept whole.
std::string padRight(std::string_view text, std::size_t width);

}  // namespace divuruv
