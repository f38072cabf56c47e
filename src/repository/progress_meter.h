#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace divuruv {

// The file the run waits for.
struct FileProgress {
    std::string name;
    std::int64_t received = 0;
    std::int64_t expected = 0;  // 0 while unknown
    double rate = 0;            // bytes per second of this file alone
};

// Every file of a list of transfers.
struct OverallProgress {
    std::size_t filesDone = 0;
    std::size_t files = 0;
    std::int64_t bytesDone = 0;
    std::optional<std::int64_t> bytesTotal;  // known once every file's size is
    double rate = 0;                         // bytes per second of all files together
};

// "orv-agent.rpm  1.20 MB / 3.40 MB   35%  1.46 MB/s", with the name shortened first
// where the line is wider than columns allow.
std::string fileProgressLine(const FileProgress& file, std::size_t columns);

// "3 of 9 files  12.30 MB / 40.00 MB  5.84 MB/s  0:05 left"; the size of all files and the
// time left only when known.
std::string overallProgressLine(const OverallProgress& overall, std::size_t columns);

// The progress display on standard error, only on a terminal: the awaited file's line,
// and below it the overall line when there is more than one file. Drawn first after a
// tenth of a second, then at most ten times a second, and erased when it goes.
class ProgressMeter {
public:
    ProgressMeter();
    ~ProgressMeter() { erase(); }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Whether a meter would be seen: standard error is a terminal and --quiet is not set.
    static bool wanted();

    // Whether the next drawing is due; the figures need not be gathered before.
    bool due() const;
    void update(const FileProgress& file, const std::optional<OverallProgress>& overall);
    void erase();

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point lastDraw_;
    bool drawn_ = false;
};

}  // namespace divuruv
