#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "common/error.h"

namespace divuruv {

// Writes the run's report (when one was asked for), flushes standard output and standard
// error and ends the process with status at once.
// Static destructors do not run: the interrupt watcher may still be using the settings.
[[noreturn]] void endProcess(int status);

// The main flow and the interrupt watcher may both set out to end the process. The
// first to call this goes on; a later caller waits here until the process has ended, so
// that one ending (its clean-up and its exit status) is not raced by the other. The first
// also stops the helper threads and waits for them.
void claimEnding();

// The end of a finished command: clean-up and status (0 unless the command's answer is
// a failure), or, when a stop was requested meanwhile, the interrupted ending below.
[[noreturn]] void endNormally(int status = 0);

// For a loop that a stop ends quietly, as a read failing with ECANCELED looks like the end
// of its input: when a stop was requested, ends the run as interrupted, so that nothing is
// done or printed with part of the input.
void endIfStopped();

// The ending of a run that a signal asked to stop (after claimEnding): clean-up that
// also removes the temporary directory (not with --debug), then 128 plus the signal.
[[noreturn]] void endAfterStop();

// "\rdivuruv: <text>\n" on standard error, clean-up, exit status 1; after a requested stop,
// the interrupted ending instead, without a message.
[[noreturn]] void printErrorAndExit(const Error& error);

// The fatal exit for a failed extraction, whose temporary directory holds nothing worth
// keeping: as printErrorAndExit, but the temporary directory goes too (not with --debug).
[[noreturn]] void printErrorAndExitDiscardingTemp(const Error& error);

// "<YYYY/MM/DD hh:mm:ss> <message>\n" on standard error and exit status 1 at once,
// without clean-up: what was left behind stays for inspection.
[[noreturn]] void logExit(std::string_view message);

// The log exit's line for a given moment, without the process ending.
std::string logExitLine(std::string_view message, std::time_t when);

}  // namespace divuruv
