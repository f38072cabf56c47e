#include "common/stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace divuruv {
namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> writeError{0};
// In stopSignal: a write error other than a closed pipe, which no signal stands for.
constexpr int writeErrorStop = -1;
thread_local int deferrals = 0;
thread_local const std::atomic<bool>* threadStop = nullptr;

}  // namespace

void requestStop(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

void requestStopForWriteError(int errnum) {
    if (errnum == EPIPE) {
        requestStop(SIGPIPE);
        return;
    }
    writeError.store(errnum);  // before the stop that makes it count
    int none = 0;
    stopSignal.compare_exchange_strong(none, writeErrorStop);
}

int stopWriteError() { return stopSignal.load() == writeErrorStop ? writeError.load() : 0; }

bool stopRequested() {
    if (deferrals != 0) return false;
    if (threadStop != nullptr && threadStop->load(std::memory_order_relaxed)) return true;
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

void watchThreadStop(const std::atomic<bool>* flag) { threadStop = flag; }

int stopExitStatus() {
    const int signal = stopSignal.load();
    if (signal == writeErrorStop) return 1;
    return signal == 0 ? 0 : 128 + signal;
}

StopDeferral::StopDeferral() { ++deferrals; }

StopDeferral::~StopDeferral() { --deferrals; }

}  // namespace divuruv
