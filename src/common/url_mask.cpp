#include "common/url_mask.h"

namespace divuruv {

std::string maskPassword(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(url);
    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // The host follows the last "@": a password may hold an unescaped one.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(url);
    std::string masked(url.substr(0, authorityStart + colon + 1));
    masked += "***";
    masked += url.substr(authorityStart + at);
    return masked;
}

}  // namespace divuruv
