#include "common/stop_request.h"

#include <atomic>

namespace divuruv {
namespace {

std::atomic<bool> stopFlag{false};

}  // namespace

void requestStop() { stopFlag.store(true); }

bool stopRequested() { return stopFlag.load(); }

}  // namespace divuruv
