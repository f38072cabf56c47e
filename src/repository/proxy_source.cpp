#include "repository/proxy_source.h"

#include <cstdlib>
#include <vector>

#include "common/url_mask.h"

namespace divuruv {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// A proxy given without a scheme is an HTTP proxy.
std::string shownProxy(std::string_view value) {
    const std::string full = value.find("://") == std::string_view::npos
                                 ? "http://" + std::string(value)
                                 : std::string(value);
    return maskPassword(full);
}

}  // namespace

std::optional<ProxySource> proxyFromEnvironment(std::string_view url,
                                                const EnvironmentLookup& lookup) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    const std::string own = lowerCase(url.substr(0, schemeEnd)) + "_proxy";
    std::vector<std::string> variables = {own};
    if (own != "http_proxy") variables.push_back(upperCase(own));
    variables.insert(variables.end(), {"all_proxy", "ALL_PROXY"});
    for (const std::string& variable : variables) {
        const char* value = lookup(variable.c_str());
        if (value != nullptr && *value != '\0') return ProxySource{variable, shownProxy(value)};
    }
    return std::nullopt;
}

std::optional<ProxySource> proxyFromEnvironment(std::string_view url) {
    return proxyFromEnvironment(url, [](const char* name) { return std::getenv(name); });
}

}  // namespace divuruv
