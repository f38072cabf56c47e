#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace divuruv {

// The proxy that the HTTP client took from the environment for an address, as messages
// show it.
struct ProxySource {
    std::string variable;  // "https_proxy"
    std::string shown;     // "http://user:***@proxy:3129": scheme added, password masked
};

using EnvironmentLookup = std::function<const char*(const char*)>;

// The variable libcurl reads for the address's scheme: "<scheme>_proxy", then its upper
// case form (never for http, which is read in lower case only), then all_proxy and
// ALL_PROXY; an empty value counts as unset. Nothing when none is set. no_proxy is not
// consulted: this names the proxy of a failure that only a proxy can cause.
std::optional<ProxySource> proxyFromEnvironment(std::string_view url,
                                                const EnvironmentLookup& lookup);

// The same, from the process's environment.
std::optional<ProxySource> proxyFromEnvironment(std::string_view url);

}  // namespace divuruv
