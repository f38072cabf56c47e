#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// The "%q" form of a text: double quotes around it, with backslash escapes for quotes,
// backslashes, control characters and bytes that are not valid UTF-8; printable
// Unicode is kept as it is.
std::string quoteText(std::string_view text);

}  // namespace divuruv
