#pragma once

namespace divuruv {

// A stop asked for by the interrupt watcher. The main flow notices it in every chunked
// read and write (they fail with ECANCELED), in transfers and in its long loops, and ends
// through its normal clean-up with the signal's exit status instead of its own.
void requestStop(int signal);

bool stopRequested();

// 128 plus the signal that asked for the stop; 0 when none did.
int stopExitStatus();

}  // namespace divuruv
