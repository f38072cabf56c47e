#include "divuruv/interrupt_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_settings.h"

namespace divuruv {
namespace {

namespace fs = std::filesystem;

// Runs in a death-test child: a run in progress when the signal comes.
[[noreturn]] void interruptedRun(const std::string& outDir, int signalNumber) {
    RunSettings& settings = runSettings();
    settings.outDir = outDir;
    settings.tempDir = outDir + "/tmp7";
    fs::create_directories(settings.tempDir);
    std::ofstream(settings.tempDir + "/partial") << "x";
    startInterruptWatcher();
    kill(getpid(), signalNumber);
    // The main flow keeps going until the watcher ends the process.
    for (;;) pause();
}

TEST(InterruptWatcher, CleansUpAndReportsTheSignal) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        char pattern[] = "/tmp/watcherXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string outDir = pattern;
        EXPECT_EXIT(interruptedRun(outDir, signalNumber),
                    ::testing::ExitedWithCode(128 + signalNumber), "");
        EXPECT_FALSE(fs::exists(outDir)) << "signal " << signalNumber;
        fs::remove_all(outDir);
    }
}

}  // namespace
}  // namespace divuruv
