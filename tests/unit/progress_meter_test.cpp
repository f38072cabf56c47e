#include "repository/progress_meter.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

constexpr std::int64_t KB = 1024;
const std::string name = "orv-agent-11.7.8.100-1.el7.x86_64.rpm";  // 37 characters

TEST(ProgressMeter, FileLineGivesTheNameWayBeforeTheFigures) {
    struct Case {
        FileProgress file;
        std::size_t columns;
        std::string line;
    };
    const Case cases[] = {
        {{name, 300 * KB, 1200 * KB, 200 * KB},
         120,
         name + "  300.00 KB /   1.17 MB   25%  200.00 KB/s"},
        // 79 characters: the last column stays free.
        {{name, 300 * KB, 1200 * KB, 200 * KB},
         80,
         name + "  300.00 KB /   1.17 MB   25%  200.00 KB/s"},
        {{name, 300 * KB, 1200 * KB, 200 * KB},
         79,
         "orv-agent-11.7.8.100-1.el7.x86_64...  300.00 KB /   1.17 MB   25%  200.00 KB/s"},
        {{name, 300 * KB, 1200 * KB, 200 * KB},
         60,
         "orv-agent-11.7...  300.00 KB /   1.17 MB   25%  200.00 KB/s"},
        // No room even for a shortened name: it stays whole and the figures are cut.
        {{name, 300 * KB, 1200 * KB, 200 * KB}, 40, name + "  "},
        {{name, 100, 0, 0}, 80, name + "     100 B       0 B/s"},
        {{"a\x1b[2Jb", 1, 2, 0}, 80, "a?[2Jb       1 B /      2 B   50%       0 B/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileProgressLine(c.file, c.columns), c.line) << c.columns;
        EXPECT_LT(fileProgressLine(c.file, c.columns).size(), c.columns);
    }
}

TEST(ProgressMeter, OverallLineShowsTheTimeLeftOnlyWhenKnown) {
    struct Case {
        OverallProgress overall;
        std::size_t columns;
        std::string line;
    };
    const Case cases[] = {
        {{3, 9, 1024 * KB, std::nullopt, 512 * KB}, 80, "3 of 9 files  1.00 MB  512.00 KB/s"},
        {{3, 9, 1024 * KB, 4096 * KB, 512 * KB},
         80,
         "3 of 9 files  1.00 MB / 4.00 MB  512.00 KB/s  0:06 left"},
        {{3, 9, 1024 * KB, 4096 * KB, 0}, 80, "3 of 9 files  1.00 MB / 4.00 MB       0 B/s"},
        {{0, 2, 0, 7200 * 1000, 1000}, 80, "0 of 2 files  0 B / 6.87 MB    1000 B/s  2:00:00 left"},
        {{0, 2, 0, 61 * 1000, 1000}, 80, "0 of 2 files  0 B / 59.57 KB    1000 B/s  1:01 left"},
        // Narrow: single blanks, then cut.
        {{3, 9, 1024 * KB, 4096 * KB, 512 * KB},
         50,
         "3 of 9 files 1.00 MB / 4.00 MB 512.00 KB/s 0:06 l"},
    };
    for (const Case& c : cases) EXPECT_EQ(overallProgressLine(c.overall, c.columns), c.line);
}

}  // namespace
}  // namespace divuruv
