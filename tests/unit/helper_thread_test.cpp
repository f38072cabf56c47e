#include "common/helper_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "common/fd_io.h"
#include "common/stop_request.h"

namespace divuruv {
namespace {

TEST(HelperThread, AnEndingStopsEveryHelperAndWaitsForIt) {
    HelperThread waiting;
    bool woken = false;
    ASSERT_TRUE(waiting.start([&] {
        std::unique_lock lock(waiting.mutex());
        waiting.wakeup().wait(lock, [&] { return waiting.stopping(); });
        woken = true;
    }));
    HelperThread writing;
    int failure = 0;
    ASSERT_TRUE(writing.start([&] {
        UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        const char block[4096] = {};
        while ((failure = writeAll(sink.get(), block, sizeof block)) == 0) {
        }
    }));

    stopHelperThreads();
    // Both have ended by now: the wait was woken, the writes were cancelled.
    EXPECT_TRUE(woken);
    EXPECT_EQ(failure, ECANCELED);
    // The stop was the helpers' alone.
    EXPECT_FALSE(stopRequested());
    EXPECT_EQ(stopExitStatus(), 0);
}

}  // namespace
}  // namespace divuruv
