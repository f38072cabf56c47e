#include "common/url_mask.h"

namespace divuruv {

std::optional<PasswordSpan> findPassword(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    const std::size_t authorityStart = schemeEnd + 3;
    // A user name holds none of ":/?#@"; the first ":" after it starts the password.
    const std::size_t colon = url.find_first_of(":/?#@", authorityStart);
    if (colon == std::string_view::npos || url[colon] != ':') return std::nullopt;
    // The password may hold any of "/?#@" unescaped, the host none: the user information
    // ends at the last "@" before the first "/", "?" or "#" that follows an "@". An
    // address with no password but an "@" in its path is taken for one too: better too
    // much hidden than a password shown.
    const std::size_t firstAt = url.find('@', colon);
    if (firstAt == std::string_view::npos) return std::nullopt;
    const std::size_t hostEnd = url.find_first_of("/?#", firstAt);
    const std::size_t at = url.substr(0, hostEnd).rfind('@');
    return PasswordSpan{colon + 1, at - colon - 1};
}

std::string maskPassword(std::string_view url) {
    const std::optional<PasswordSpan> password = findPassword(url);
    if (!password) return std::string(url);
    std::string masked(url.substr(0, password->start));
    masked += "***";
    masked += url.substr(password->start + password->length);
    return masked;
}

}  // namespace divuruv
