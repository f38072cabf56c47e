#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// The expected MD5 of a checksum line: the text before its first space, or the whole
// line when it holds none.
std::string expectedMd5(std::string_view checksumLine);

}  // namespace divuruv
