#include "common/fatal_exit.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "common/cleanup.h"
#include "common/console.h"
#include "common/helper_thread.h"
#include "common/status_lines.h"
#include "common/run_report.h"
#include "common/stop_request.h"
#include "common/temp_dir_mark.h"

namespace divuruv {

namespace {

std::string fatalLine(const std::string& text) { return "\rdivuruv: " + text + "\n"; }

std::string writeErrorText(int errnum) {
    return "write error: " + std::string(std::strerror(errnum));
}

}  // namespace

void endProcess(int status) {
    // Output lost at the last flush fails a run that would have succeeded; a closed pipe
    // ends it quietly, as it ends standard tools.
    if (!flushStandardOutput() && status == 0) {
        const int errnum = standardOutputError();
        if (errnum != EPIPE) {
            reportError(writeErrorText(errnum));
            printToStderr(fatalLine(writeErrorText(errnum)));
        }
        status = errnum == EPIPE ? 128 + SIGPIPE : 1;
    }
    writeRunReport(status);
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
    // The last messages of the run never land on a progress display, nor is one drawn
    // after them.
    closeStatusLines();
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
    // Standard output that failed while the run went on stopped it as a signal would.
    if (const int errnum = stopWriteError(); errnum != 0) {
        reportError(writeErrorText(errnum));
        printToStderr(fatalLine(writeErrorText(errnum)));
    }
    endProcess(stopExitStatus());
}

void printErrorAndExit(const Error& error) {
    claimEnding();
    // A failure caused by the stop itself is not worth a message.
    if (stopExitStatus() != 0) endAfterStop();
    reportError(error.text());
    printToStderr(fatalLine(error.text()));
    cleanup();
    endProcess(1);
}

void printErrorAndExitDiscardingTemp(const Error& error) {
    claimEnding();
    if (stopExitStatus() != 0) endAfterStop();
    reportError(error.text());
    printToStderr(fatalLine(error.text()));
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
    // Everything else stays, but a half-written installer is no file of the run's own; and
    // the directory kept for inspection is no dead run's for a later run to remove.
    removeUncommittedFile();
    unmarkTempDir();
    endProcess(1);
}

}  // namespace divuruv
