/*
 * Death tests check that a SIGINT or SIGTERM during a run ends the process with status 128 plus
 * the signal number, writes nothing to stderr, and removes the output directory. Each test runs in
 * a death-test child. startRun fills the global run settings, creates the temp directory with a
 * partial file inside the output directory, and then starts the watcher, so it must come before
 * any signal is sent. obedientRun and stuckRun differ only in whether the main flow notices the
 * stop request.
 */
#include "divuruv/interrupt_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "common/fatal_exit.h"
#include "common/run_settings.h"
#include "common/stop_request.h"

namespace divuruv {
namespace {

namespace fs = std::filesystem;

// The temp directory sits inside outDir, so the later check that outDir is gone also covers the
// partial file.
void startRun(const std::string& outDir) {
    RunSettings& settings = runSettings();
    settings.outDir = outDir;
    settings.tempDir = outDir + "/tmp7";
    fs::create_directories(settings.tempDir);
    std::ofstream(settings.tempDir + "/partial") << "x";
    startInterruptWatcher();
}

// Runs in a death-test child: a main flow that notices the stop and fails on it, the way
// an aborted transfer or a cancelled write does.
[[noreturn]] void obedientRun(const std::string& outDir, int signalNumber) {
    startRun(outDir);
    kill(getpid(), signalNumber);
    while (!stopRequested()) usleep(1000);
    // This prints an error, yet the test expects empty stderr and status 128 plus the signal, so
    // after a stop this call must end quietly with the signal's status.
    printErrorAndExit(Error("write x: Operation canceled"));
}

// A main flow stuck where no stop is noticed.
[[noreturn]] void stuckRun(const std::string& outDir, std::initializer_list<int> signals) {
    startRun(outDir);
    for (int signalNumber : signals) {
        kill(getpid(), signalNumber);
        // The 100 ms pause lets the watcher take one signal before the next one arrives.
        usleep(100'000);
    }
    // pause only returns after a handled signal, so only the watcher can end this child.
    for (;;) pause();
}

std::string scratchDir() {
    char pattern[] = "/tmp/watcherXXXXXX";
    // mkdtemp fills in the XXXXXX in place; if it fails, the failure is recorded but the pattern
    // is still returned.
    EXPECT_NE(mkdtemp(pattern), nullptr);
    return pattern;
}

TEST(InterruptWatcher, TheMainFlowEndsWithTheSignalsStatusAndNoMessage) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        const std::string outDir = scratchDir();
        EXPECT_EXIT(obedientRun(outDir, signalNumber),
                    ::testing::ExitedWithCode(128 + signalNumber), "^$");
        EXPECT_FALSE(fs::exists(outDir)) << "signal " << signalNumber;
        fs::remove_all(outDir);
    }
}

TEST(InterruptWatcher, EndsAStuckMainFlowItselfAfterTheGraceOrASecondSignal) {
    for (auto signals :
         {std::initializer_list<int>{SIGTERM}, std::initializer_list<int>{SIGTERM, SIGINT}}) {
        const std::string outDir = scratchDir();
        // Even when SIGINT follows SIGTERM, the status is still 143, so the first signal decides
        // it.
        EXPECT_EXIT(stuckRun(outDir, signals), ::testing::ExitedWithCode(128 + SIGTERM), "^$");
        EXPECT_FALSE(fs::exists(outDir));
        fs::remove_all(outDir);
    }
}

}  // namespace
}  // namespace divuruv
