#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// The address as it may be shown: a password in its user information becomes "***"
// ("https://user:***@host/path"). Anything else, including text that is no address at
// all, comes back unchanged.
std::string maskPassword(std::string_view url);

}  // namespace divuruv
