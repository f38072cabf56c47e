#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace divuruv {

// Where the password in an address's user information lies.
struct PasswordSpan {
    std::size_t start;
    std::size_t length;
};

// The password of an address, if it has user information with one.
std::optional<PasswordSpan> findPassword(std::string_view url);

// The address as it may be shown: a password in its user information becomes "***"
// ("https://user:***@host/path"). Anything else, including text that is no address at
// all, comes back unchanged.
std::string maskPassword(std::string_view url);

}  // namespace divuruv
