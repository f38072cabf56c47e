#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace divuruv {

// Bytes per second over the last few seconds of one count of bytes: its own bytes over
// its own time, so that a rate follows what arrives now rather than the average since
// the start.
class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // The count starts again from zero at start.
    void restart(Clock::time_point start);

    // The count has reached bytes at when.
    void note(Clock::time_point when, std::int64_t bytes);

    // Bytes per second since the oldest sample within the window (0 before any time has
    // passed).
    double perSecond() const;

    static constexpr std::chrono::seconds window{5};

private:
    struct Sample {
        Clock::time_point when;
        std::int64_t bytes = 0;
    };
    std::deque<Sample> samples_;  // the oldest is the newest one at least a window old
    Sample latest_;
};

}  // namespace divuruv
