#include "divuruv/interrupt_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "common/cleanup.h"
#include "common/fatal_exit.h"

namespace divuruv {
namespace {

sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

[[noreturn]] void watch(sigset_t signals) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    claimEnding();
    cleanup();
    // An interrupted run is not a success: report it the way shells do.
    endProcess(128 + received);
}

}  // namespace

void startInterruptWatcher() {
    sigset_t signals = watchedSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    try {
        std::thread(watch, signals).detach();
    } catch (const std::system_error&) {
        // Without a watcher the signals keep their default effect.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

}  // namespace divuruv
