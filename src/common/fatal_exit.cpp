#include "common/fatal_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "common/atomic_file.h"
#include "common/cleanup.h"
#include "common/console.h"
#include "common/helper_thread.h"
#include "common/run_report.h"
#include "common/stop_request.h"

namespace divuruv {

void endProcess(int status) {
    writeRunReport(status);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void endNormally(int status) {
    claimEnding();
    if (stopExitStatus() != 0) endAfterStop();
    cleanup();
    endProcess(status);
}

void claimEnding() {
    static std::atomic<bool> claimed{false};
    if (claimed.exchange(true)) {
        for (;;) pause();
    }
    // Work done ahead on other threads stops before anything is cleaned up.
    stopHelperThreads();
}

void endIfStopped() {
    if (!stopRequested()) return;
    claimEnding();
    endAfterStop();
}

void endAfterStop() {
    // What an interrupted run made is not a result: an extraction's directory goes too.
    cleanupDiscardingTemp();
    endProcess(stopExitStatus());
}

void printErrorAndExit(const Error& error) {
    claimEnding();
    // A failure caused by the stop itself is not worth a message.
    if (stopExitStatus() != 0) endAfterStop();
    reportError(error.text());
    printToStderr("\rdivuruv: " + error.text() + "\n");
    cleanup();
    endProcess(1);
}

void printErrorAndExitDiscardingTemp(const Error& error) {
    claimEnding();
    if (stopExitStatus() != 0) endAfterStop();
    reportError(error.text());
    printToStderr("\rdivuruv: " + error.text() + "\n");
    cleanupDiscardingTemp();
    endProcess(1);
}

std::string logExitLine(std::string_view message, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(stamp) + " " + std::string(message) + "\n";
}

void logExit(std::string_view message) {
    claimEnding();
    // After a stop, what was left behind is the stop's doing, not worth keeping.
    if (stopExitStatus() != 0) endAfterStop();
    printToStderr(logExitLine(message, std::time(nullptr)));
    skipRunReport();
    // Everything else stays, but a half-written installer is no file of the run's own.
    removeUncommittedFile();
    endProcess(1);
}

}  // namespace divuruv
