/*
 * Keeps a sliding window of byte-count samples at least 250 ms apart and reports the rate between
 * the oldest kept sample and the latest count.
 */
#include "repository/transfer_rate.h"

namespace divuruv {
namespace {

// Samples closer together than this add nothing but memory.
constexpr std::chrono::milliseconds sampleSpacing{250};

}  // namespace

void TransferRate::restart(Clock::time_point start) {
    latest_ = {start, 0};
    samples_.assign(1, latest_);
}

void TransferRate::note(Clock::time_point when, std::int64_t bytes) {
    if (samples_.empty()) restart(when);
    latest_ = {when, bytes};
    // latest_ updates on every call even when no sample is kept, so perSecond always uses the
    // freshest count.
    if (when - samples_.back().when >= sampleSpacing) samples_.push_back(latest_);
    while (samples_.size() > 1 && when - samples_[1].when >= window) samples_.pop_front();
}

double TransferRate::perSecond() const {
    if (samples_.empty()) return 0;
    const double seconds =
        std::chrono::duration<double>(latest_.when - samples_.front().when).count();
    if (seconds <= 0) return 0;
    return static_cast<double>(latest_.bytes - samples_.front().bytes) / seconds;
}

}  // namespace divuruv
