#include "repository/progress_meter.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "common/console.h"
#include "common/run_settings.h"
#include "repository/package_download.h"

namespace divuruv {
namespace {

// A line that wraps could not be erased by a carriage return.
void fitToTerminal(std::string& line) {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return;
    std::size_t limit = size.ws_col - 1u;
    if (line.size() <= limit) return;
    while (limit > 0 && (static_cast<unsigned char>(line[limit]) & 0xC0) == 0x80) --limit;
    line.resize(limit);
}

}  // namespace

ProgressMeter::ProgressMeter(std::string name) : name_(std::move(name)), start_(Clock::now()) {}

bool ProgressMeter::wanted() { return !runSettings().quiet && ::isatty(STDERR_FILENO) == 1; }

void ProgressMeter::update(std::int64_t total, std::int64_t now) {
    const Clock::time_point tick = Clock::now();
    if (tick - (drawn_ > 0 ? lastDraw_ : start_) < std::chrono::milliseconds(100)) return;
    lastDraw_ = tick;
    const double seconds = std::chrono::duration<double>(tick - start_).count();
    const auto rate = static_cast<std::int64_t>(static_cast<double>(now) / seconds);
    std::string progress = fmtBytes(now, false);
    if (total > 0) {
        progress += fmt::format(" / {}  {:3d}%", fmtBytes(total, false),
                                static_cast<int>(now * 100 / total));
    }
    progress += fmt::format("  {}/s", fmtBytes(rate, false));
    std::string line = name_ + "  " + progress;
    fitToTerminal(line);
    std::string text = "\r" + line;
    if (line.size() < drawn_) text.append(drawn_ - line.size(), ' ');
    printToStderr(text);
    drawn_ = std::max(drawn_, line.size());
}

void ProgressMeter::erase() {
    if (drawn_ == 0) return;
    // Built in place rather than "\r" + blanks + "\r", on which g++ 12 warns (-Wrestrict).
    std::string blank(drawn_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    printToStderr(blank);
    drawn_ = 0;
}

}  // namespace divuruv
