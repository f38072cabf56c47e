#include "common/status_lines.h"

#include <gtest/gtest.h>

#include "common/console.h"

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

// Closing lasts for the rest of the process; no other test draws status lines.
TEST(StatusLines, RedrawnInPlaceClearedByOtherPrintsAndGoneOnceClosed) {
    ::testing::internal::CaptureStderr();
    showStatusLines({"one", "two"});
    showStatusLines({"three", "four"});
    showStatusLines({"five"});  // one line fewer: the second is blanked
    printToStderr("message\n");
    clearStatusLines();  // nothing shown, nothing written
    showStatusLines({"six"});
    closeStatusLines();
    showStatusLines({"seven"});
    printToStderr("last\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\rone\x1b[K\ntwo\x1b[K"
              "\r\x1b[1Athree\x1b[K\nfour\x1b[K"
              "\r\x1b[1Afive\x1b[K\n\x1b[K\x1b[1A"
              "\r\x1b[Kmessage\n"
              "\rsix\x1b[K"
              "\r\x1b[K"
              "last\n");
}

}  // namespace
}  // namespace divuruv
