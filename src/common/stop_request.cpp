#include "common/stop_request.h"

#include <atomic>

namespace divuruv {
namespace {

std::atomic<int> stopSignal{0};

}  // namespace

void requestStop(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

bool stopRequested() { return stopSignal.load(std::memory_order_relaxed) != 0; }

int stopExitStatus() {
    const int signal = stopSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

}  // namespace divuruv
