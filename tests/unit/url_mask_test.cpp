#include "common/url_mask.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

TEST(MaskPassword, HidesOnlyThePassword) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://user:secret@host/KTR/1.3", "https://user:***@host/KTR/1.3"},
        {"https://user:secret@host", "https://user:***@host"},
        {"https://user:secret@host:8443?x=1", "https://user:***@host:8443?x=1"},
        {"https://user:@host/", "https://user:***@host/"},
        // A password may hold an unescaped "@" or ":"; the host follows the last "@".
        {"https://user:se@c:ret@host/a@b", "https://user:***@host/a@b"},
        {"HTTP://u:p@[::1]:80/", "HTTP://u:***@[::1]:80/"},
        // ... and "/", "?" or "#" as well, which would otherwise end the host part early.
        {"https://user:pa#ss@127.0.0.1:1/KTR", "https://user:***@127.0.0.1:1/KTR"},
        {"https://user:pa/ss@host/KTR/1.3", "https://user:***@host/KTR/1.3"},
        {"https://user:p?a/s@s@host?x=1#y", "https://user:***@host?x=1#y"},
        {"https://host:8443/KTR/1.3", "https://host:8443/KTR/1.3"},
        {"https://user@host/", "https://user@host/"},
        {"https://host/path:x@y", "https://host/path:x@y"},
        {"https://ho st:x@y/", "https://ho st:***@y/"},
        {"/KTR/1.3/latest.txt", "/KTR/1.3/latest.txt"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(maskPassword(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace divuruv
