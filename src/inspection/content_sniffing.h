#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// The media type that web content sniffing assigns to data of unknown type, looking at
// no more than its first 512 bytes; "application/octet-stream" for binary data that
// matches no known pattern.
std::string sniffContentType(std::string_view data);

}  // namespace divuruv
