#include "repository/transfer_rate.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

using std::chrono::milliseconds;

TEST(TransferRate, FollowsTheLastSecondsRatherThanTheWholeTime) {
    const TransferRate::Clock::time_point start{};
    TransferRate rate;
    rate.restart(start);
    EXPECT_EQ(rate.perSecond(), 0);
    // 1000 bytes a second for ten seconds, then nothing for five.
    for (int tenth = 1; tenth <= 100; ++tenth)
        rate.note(start + milliseconds(100 * tenth), 100 * tenth);
    EXPECT_NEAR(rate.perSecond(), 1000, 1);
    for (int tenth = 101; tenth <= 125; ++tenth)
        rate.note(start + milliseconds(100 * tenth), 10000);
    // Half of the last five seconds had data.
    EXPECT_NEAR(rate.perSecond(), 500, 60);
    for (int tenth = 126; tenth <= 160; ++tenth)
        rate.note(start + milliseconds(100 * tenth), 10000);
    EXPECT_NEAR(rate.perSecond(), 0, 1);

    // A restart counts from zero again, at its own time.
    rate.restart(start + milliseconds(20000));
    rate.note(start + milliseconds(20500), 2000);
    EXPECT_NEAR(rate.perSecond(), 4000, 1);
}

}  // namespace
}  // namespace divuruv
