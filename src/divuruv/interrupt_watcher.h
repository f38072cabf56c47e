#pragma once

namespace divuruv {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started from it
// afterwards, and starts one thread that waits for either of them. When one arrives it
// runs clean-up and ends the process with 128 plus the signal number, without stopping
// the main flow first. Call once, before any other thread exists.
void startInterruptWatcher();

}  // namespace divuruv
