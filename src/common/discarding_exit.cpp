/*
 * Prints the fatal message, removes the temporary directory outright with remove_all while
 * ignoring its errors, runs the usual clean-up for the rest, and exits with status 1.
 */
#include "common/discarding_exit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/cleanup.h"
#include "common/console.h"
#include "common/run_settings.h"

namespace divuruv {

void printErrorAndExitDiscardingTemp(const Error& error) {
    printToStderr("\rdivuruv: " + error.text() + "\n");
    const RunSettings& settings = runSettings();
    struct stat info {};
    if (!settings.tempDir.empty() && !settings.debug &&
        stat(settings.tempDir.c_str(), &info) == 0) {
        if (settings.verbose) printOperands({"Cleaning up tempdir", settings.tempDir});
        std::error_code ignored;
        std::filesystem::remove_all(settings.tempDir, ignored);
    }
    // The temporary directory is gone: what is left is the output directory, when empty.
    cleanup();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips atexit handlers and static destructors, so both streams are flushed by hand
    // first.
    _exit(1);
}

}  // namespace divuruv
