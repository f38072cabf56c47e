#include "common/fatal_exit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/stop_request.h"

namespace divuruv {
namespace {

TEST(LogExitLine, LocalTimeStampThenMessage) {
    const char* savedTz = std::getenv("TZ");
    std::string saved = savedTz ? savedTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();

    struct Case {
        std::time_t when;
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {1706710505, "Error creating md5sum for bundle",
         "2024/01/31 14:15:05 Error creating md5sum for bundle\n"},
        // Every field but the year is two digits, on a 24-hour clock.
        {1709611389, "x", "2024/03/05 04:03:09 x\n"},
        {1703977199, "100% %s", "2023/12/30 22:59:59 100% %s\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(logExitLine(c.message, c.when), c.expected);

    if (savedTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(LogExit, EndsAtOnceWithStatusOne) {
    EXPECT_EXIT(logExit("Error creating archive: boom"), ::testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                "Error creating archive: boom\n$");
}

// Once one flow has set out to end the process, a fatal exit from another flow must not
// race it with its own message, clean-up and status.
TEST(ClaimEnding, ALaterFatalExitStandsAside) {
    EXPECT_EXIT(
        {
            claimEnding();
            std::thread([] { printErrorAndExit(Error("late failure")); }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            endProcess(7);
        },
        ::testing::ExitedWithCode(7), "^$");
}

// A list whose reading a stop cut short is not used: the run ends as interrupted, silently.
TEST(EndIfStopped, EndsOnlyAfterAStop) {
    endIfStopped();  // no stop: nothing happens
    EXPECT_EXIT(
        {
            requestStop(SIGTERM);
            endIfStopped();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

}  // namespace
}  // namespace divuruv
