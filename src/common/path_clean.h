#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// The path with repeated slashes, "." elements and ".." elements that follow a name
// folded away, purely by its text: links are not resolved ("" becomes ".", a rooted
// ".." stays at the root).
std::string cleanPath(std::string_view path);

// The last element of a slash-separated path (the whole text when it has no slash).
std::string baseName(std::string_view path);

}  // namespace divuruv
