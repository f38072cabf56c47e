#include "common/status_lines.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

TEST(StatusLines, FittedLinesNeverReachTheLastColumn) {
    struct Case {
        std::string line;
        std::size_t columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"abcdef", 7, "abcdef"},
        {"abcdefg", 7, "abcdef"},
        {"", 7, ""},
        {"a\tb\rc\nd\x7f"
         "e\x1b[K",
         80, "a?b?c?d?e?[K"},
        // Characters, not bytes: a two-byte "é" takes one column and is never split.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9"},
        {"ab\xC3\xA9", 3, "ab"},
        {"abc", 0, "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(fitStatusLine(c.line, c.columns), c.fitted) << c.line;
}

}  // namespace
}  // namespace divuruv
