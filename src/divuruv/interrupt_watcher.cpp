#include "divuruv/interrupt_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

#include "common/fatal_exit.h"
#include "common/stop_request.h"

namespace divuruv {
namespace {

// How long the main flow has to notice a stop and end through its own clean-up.
constexpr std::time_t stopGraceSeconds = 5;

sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    // The endings a user's session sends: ^C, kill, a closed terminal or dropped
    // connection, and ^\ (whose core dump is worth less than a clean output directory).
    // One ignored when the run started (nohup, a script's background job) stays ignored:
    // a blocked signal would be queued for the watcher instead.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, signal);
    }
    return signals;
}

// Waits out the grace period; a second signal cuts it short.
void awaitMainFlow(const sigset_t& signals) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += stopGraceSeconds;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1'000'000'000;
            --left.tv_sec;
        }
        if (left.tv_sec < 0) return;
        if (sigtimedwait(&signals, nullptr, &left) >= 0) return;
        if (errno != EINTR) return;
    }
}

[[noreturn]] void watch(sigset_t signals) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    // The main flow ends itself, so that nothing it is still writing outlives the
    // clean-up. Only a flow that does not come to an end in time is ended from here.
    requestStop(received);
    awaitMainFlow(signals);
    claimEnding();
    endAfterStop();
}

}  // namespace

void blockInterruptSignals() {
    sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write past the file-size limit then fails with EFBIG and ends the run through its
    // usual failure, with a message and clean-up, instead of killing it.
    signal(SIGXFSZ, SIG_IGN);
}

void startInterruptWatcher() {
    blockInterruptSignals();
    const sigset_t signals = watchedSignals();
    try {
        std::thread(watch, signals).detach();
    } catch (const std::system_error&) {
        // Without a watcher the signals keep their default effect.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

}  // namespace divuruv
