#pragma once

#include <atomic>

namespace divuruv {

// A stop asked for by the interrupt watcher. The main flow notices it in every chunked
// read and write (they fail with ECANCELED), in transfers and in its long loops, and ends
// through its normal clean-up with the signal's exit status instead of its own.
void requestStop(int signal);

// True once a stop was requested, except inside a StopDeferral of the calling thread.
bool stopRequested();

// Makes stopRequested() true in the calling thread also once *flag is set (nullptr: no
// more): the stop of one helper thread alone, whose reads and writes then end at once.
void watchThreadStop(const std::atomic<bool>* flag);

// Asks for a stop because standard output cannot be written. A closed pipe (EPIPE) stops
// the run quietly, as SIGPIPE stops standard tools; any other failure is the run's failure.
void requestStopForWriteError(int errnum);

// The failure (an errno other than EPIPE) whose write error asked for the stop, or 0.
int stopWriteError();

// 128 plus the signal that asked for the stop (SIGPIPE for a closed pipe), 1 for another
// write error; 0 when nothing did (deferral or not).
int stopExitStatus();

// Holds a stop off for a short step that must not be left half-done, such as naming a
// finished installer and recording it: inside it, this thread's reads and writes are not
// cancelled. The stop is noticed as soon as the step is over.
class StopDeferral {
public:
    StopDeferral();
    ~StopDeferral();
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
};

}  // namespace divuruv
