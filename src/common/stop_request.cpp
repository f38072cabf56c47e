#include "common/stop_request.h"

#include <atomic>

namespace divuruv {
namespace {

std::atomic<int> stopSignal{0};
thread_local int deferrals = 0;
thread_local const std::atomic<bool>* threadStop = nullptr;

}  // namespace

void requestStop(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

bool stopRequested() {
    if (deferrals != 0) return false;
    if (threadStop != nullptr && threadStop->load(std::memory_order_relaxed)) return true;
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

void watchThreadStop(const std::atomic<bool>* flag) { threadStop = flag; }

int stopExitStatus() {
    const int signal = stopSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

StopDeferral::StopDeferral() { ++deferrals; }

StopDeferral::~StopDeferral() { --deferrals; }

}  // namespace divuruv
