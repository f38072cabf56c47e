#pragma once

namespace divuruv {

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back from the first moment of a run, so that
// one arriving during start-up (while directories are being made) waits for the watcher
// instead of ending the process half-way (a signal ignored at start-up, as under nohup,
// is left ignored), and ignores SIGXFSZ. Call before any other thread exists.
void blockInterruptSignals();

// Blocks those signals in the calling thread, and so in every thread started from it
// afterwards, and starts one thread that waits for any of them. When one arrives it
// asks the main flow to stop (which then cleans up and ends with 128 plus the signal
// number); a main flow that has not ended a few seconds later, or a second signal, and
// the watcher cleans up and ends the process itself. Call once, before any other thread
// exists.
void startInterruptWatcher();

}  // namespace divuruv
