#include "building/build_time.h"

#include <gtest/gtest.h>

#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

std::pair<std::optional<std::int64_t>, Error> readFrom(const char* value) {
    return readSourceDateEpoch([value](const char*) { return value; });
}

TEST(BuildTime, EpochIsAWholeNumberTheGzipHeaderCanCarry) {
    EXPECT_EQ(readFrom(nullptr).first, std::nullopt);
    EXPECT_FALSE(readFrom(nullptr).second);
    const std::pair<const char*, std::int64_t> accepted[] = {
        {"0", 0}, {"007", 7}, {"1700000000", 1700000000}, {"4294967295", 4294967295}};
    for (const auto& [text, value] : accepted) {
        auto [epoch, error] = readFrom(text);
        EXPECT_FALSE(error) << text;
        EXPECT_EQ(epoch, value) << text;
    }
    EXPECT_EQ(readFrom("4294967296").second.text(),
              R"(SOURCE_DATE_EPOCH="4294967296" is not a whole number of seconds from 0 to )"
              "4294967295");
}

TEST(BuildTime, EpochStandsForNowAndClampsLaterEntryTimes) {
    testing::SettingsGuard guard;
    runSettings().sourceDateEpoch = 86400 + 3600 + 60 + 59;  // 1970-01-02 01:01:59 UTC
    EXPECT_EQ(buildTime(), 90119);
    EXPECT_EQ(entryTime(90120), 90119);
    EXPECT_EQ(entryTime(5), 5);
    EXPECT_EQ(installerTimeStamp(), "197001020101");
}

}  // namespace
}  // namespace divuruv
