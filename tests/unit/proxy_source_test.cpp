#include "repository/proxy_source.h"

#include <gtest/gtest.h>

#include <map>

namespace divuruv {
namespace {

TEST(ProxySource, TheVariableTheClientReadsForTheScheme) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        Environment environment;
        const char* variable;  // nullptr: no proxy
        const char* shown;
    };
    const Case cases[] = {
        {"https://repo/x",
         {{"https_proxy", "http://p:3129"}, {"HTTPS_PROXY", "http://q:1"}},
         "https_proxy",
         "http://p:3129"},
        {"https://repo/x",
         {{"HTTPS_PROXY", "q:1"}, {"all_proxy", "a:2"}},
         "HTTPS_PROXY",
         "http://q:1"},
        {"HTTPS://repo/x", {{"https_proxy", "http://p:3129"}}, "https_proxy", "http://p:3129"},
        // http is read in lower case only; the upper-case form falls through to all_proxy.
        {"http://repo/x", {{"HTTP_PROXY", "h:1"}, {"ALL_PROXY", "A:9"}}, "ALL_PROXY", "http://A:9"},
        {"http://repo/x",
         {{"http_proxy", "h:1"}, {"all_proxy", "a:2"}},
         "http_proxy",
         "http://h:1"},
        {"http://repo/x", {{"HTTP_PROXY", "h:1"}}, nullptr, ""},
        {"https://repo/x", {{"https_proxy", ""}, {"all_proxy", "a:2"}}, "all_proxy", "http://a:2"},
        {"https://repo/x", {{"http_proxy", "h:1"}}, nullptr, ""},
        {"https://repo/x",
         {{"https_proxy", "http://u:pw@p:3129"}},
         "https_proxy",
         "http://u:***@p:3129"},
        {"https://repo/x", {{"https_proxy", "u:pw@p:3129"}}, "https_proxy", "http://u:***@p:3129"},
        {"not an address", {{"all_proxy", "a:2"}}, nullptr, ""},
    };
    for (const Case& c : cases) {
        auto lookup = [&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        const std::optional<ProxySource> source = proxyFromEnvironment(c.url, lookup);
        if (c.variable == nullptr) {
            EXPECT_FALSE(source) << c.url;
            continue;
        }
        ASSERT_TRUE(source) << c.url;
        EXPECT_EQ(source->variable, c.variable) << c.url;
        EXPECT_EQ(source->shown, c.shown) << c.url;
    }
}

}  // namespace
}  // namespace divuruv
