#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace divuruv {

// One line on standard error while a file downloads, only on a terminal. Redrawn at most
// ten times a second and erased when it goes, so nothing else printed ever shares its
// line.
class ProgressMeter {
public:
    explicit ProgressMeter(std::string name);
    ~ProgressMeter() { erase(); }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Whether a meter would be seen: standard error is a terminal and --quiet is not set.
    static bool wanted();

    // total is 0 while unknown.
    void update(std::int64_t total, std::int64_t now);
    void erase();

private:
    using Clock = std::chrono::steady_clock;

    std::string name_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    std::size_t drawn_ = 0;
};

}  // namespace divuruv
