#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "repository/package_download.h"

namespace divuruv {
namespace {

TEST(FmtBytes, PaddedAndUnpadded) {
    struct Case {
        std::int64_t count;
        const char* padded;
        const char* plain;
    };
    const Case cases[] = {
        {0, "     0 B", "0 B"},
        {1023, "  1023 B", "1023 B"},
        {1024, "  1.00 KB", "1.00 KB"},
        {1536, "  1.50 KB", "1.50 KB"},
        {1048575, "1024.00 KB", "1024.00 KB"},
        {1048576, "  1.00 MB", "1.00 MB"},
        {123456789, "117.74 MB", "117.74 MB"},
        {std::int64_t{1} << 30, "  1.00 GB", "1.00 GB"},
        {std::int64_t{1} << 40, "  1.00 TB", "1.00 TB"},
        {std::int64_t{1} << 50, "  1.00 PB", "1.00 PB"},
        {std::int64_t{1} << 60, "  1.00 EB", "1.00 EB"},
        {std::numeric_limits<std::int64_t>::max(), "  8.00 EB", "8.00 EB"},
        {-5, "    -5 B", "-5 B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmtBytes(c.count, true), c.padded) << c.count;
        EXPECT_EQ(fmtBytes(c.count, false), c.plain) << c.count;
    }
}

}  // namespace
}  // namespace divuruv
