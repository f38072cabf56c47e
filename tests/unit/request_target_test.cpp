#include "repository/request_target.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

TEST(RequestTarget, SplitsSchemeHostAndPath) {
    struct Case {
        std::string text;
        std::string scheme;
        std::string host;
        std::string path;
    };
    const Case cases[] = {
        {"https://10.1.2.3:8443/mirror", "https", "10.1.2.3:8443", "/mirror"},
        {"HTTPS://Repo.Example.com", "https", "Repo.Example.com", ""},
        {"http://u:p@host.example/a%20b?x=1", "http", "host.example", "/a b"},
        {"http://[fe80::1%25eth0]:80/", "http", "[fe80::1%eth0]:80", "/"},
        {"http://h%C3%A9.example/", "http", "h\xC3\xA9.example", "/"},
        {"/just/a/path", "", "", "/just/a/path"},
        {"//host.example/x", "", "", "//host.example/x"},
        {"x+y.z-w:/p", "x+y.z-w", "", "/p"},
        {"https:opaque", "https", "", ""},
        {"https:///p", "https", "", "/p"},
    };
    for (const Case& c : cases) {
        auto [target, error] = parseRequestTarget(c.text);
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(target.scheme, c.scheme);
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.path, c.path);
    }
}

TEST(RequestTarget, ComplainsLikeARequestLineParser) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", R"(parse "": empty url)"},
        {"10.1.2.3/repo", R"(parse "10.1.2.3/repo": invalid URI for request)"},
        {"mirror", R"(parse "mirror": invalid URI for request)"},
        {"1http://x.y/", R"(parse "1http://x.y/": invalid URI for request)"},
        {"?/x", R"(parse "?/x": invalid URI for request)"},
        {":8443/x", R"(parse ":8443/x": missing protocol scheme)"},
        {"http://x.y/a\nb",
         R"(parse "http://x.y/a\nb": net/url: invalid control character in URL)"},
        {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
        {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
        {"http://host:80x/", R"(parse "http://host:80x/": invalid port ":80x" after host)"},
        {"http://ho st/", R"(parse "http://ho st/": invalid character " " in host name)"},
        {"http://h%41/", R"(parse "http://h%41/": invalid URL escape "%41")"},
        {"http://x.y/%zz", R"(parse "http://x.y/%zz": invalid URL escape "%zz")"},
        {"http://x.y/%4", R"(parse "http://x.y/%4": invalid URL escape "%4")"},
        {"http://a b@x.y/", R"(parse "http://a b@x.y/": net/url: invalid userinfo)"},
        {"http://a%@x.y/", R"(parse "http://a%@x.y/": invalid URL escape "%")"},
        // A password never shows, not even the piece of it that holds a bad escape.
        {"http://u%2:p@x.y/", R"(parse "http://u%2:***@x.y/": invalid URL escape "%2")"},
        {"http://u:p%4@x.y/", R"(parse "http://u:***@x.y/": invalid URL escape "***")"},
        // Nor when a "/", "?" or "#" in it would end the host part early.
        {"https://user:pa/ss@host/KTR",
         R"(parse "https://user:***@host/KTR": net/url: invalid userinfo)"},
        {"https://user:pa?ss@host:x/",
         R"(parse "https://user:***@host:x/": invalid port ":x" after host)"},
        {"https://user:pa#ss@127.0.0.1:1/KTR",
         R"(parse "https://user:***@127.0.0.1:1/KTR": net/url: invalid userinfo)"},
    };
    for (const Case& c : cases) {
        auto [target, error] = parseRequestTarget(c.text);
        EXPECT_EQ(error.text(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace divuruv
