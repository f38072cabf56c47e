#include "common/status_lines.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace divuruv {
namespace {

struct Shown {
    std::mutex lock;
    std::size_t lines = 0;
    bool closed = false;
    std::atomic<bool> any{false};  // lets every print skip the lock while nothing shows
};

Shown& shown() {
    static Shown* const state = new Shown;  // outlives every thread that may still print
    return *state;
}

void writeToStderr(const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// From the end of the last line shown back to the start of the first.
std::string toFirstLine(std::size_t lines) {
    return lines > 1 ? fmt::format("\r\x1b[{}A", lines - 1) : std::string("\r");
}

// Called with the lock held.
void eraseShown(Shown& state) {
    if (state.lines == 0) return;
    std::string text = "\r\x1b[K";
    for (std::size_t i = 1; i < state.lines; ++i) text += "\x1b[A\x1b[K";
    writeToStderr(text);
    state.lines = 0;
    state.any = false;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* value = std::getenv("COLUMNS"); value != nullptr) {
        std::size_t columns = 0;
        const char* end = value + std::char_traits<char>::length(value);
        auto [stop, error] = std::from_chars(value, end, columns);
        if (error == std::errc() && stop == end && columns > 0) return columns;
    }
    return 80;
}

std::string fitStatusLine(std::string_view line, std::size_t columns) {
    // The last column stays free: a character written there may wrap on some terminals.
    const std::size_t limit = columns > 1 ? columns - 1 : 1;
    std::string fitted;
    std::size_t characters = 0;
    for (char c : line) {
        if (!isContinuationByte(c) && ++characters > limit) break;
        const auto byte = static_cast<unsigned char>(c);
        fitted += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return fitted;
}

void showStatusLines(const std::vector<std::string>& lines) {
    Shown& state = shown();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.closed) return;
    if (lines.empty()) return eraseShown(state);
    const std::size_t columns = terminalColumns();
    std::string text = state.lines > 0 ? toFirstLine(state.lines) : std::string("\r");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += fitStatusLine(lines[i], columns) + "\x1b[K";
    }
    // Fewer lines than before: the rest are blanked and the cursor comes back up.
    if (state.lines > lines.size()) {
        const std::size_t extra = state.lines - lines.size();
        for (std::size_t i = 0; i < extra; ++i) text += "\n\x1b[K";
        text += fmt::format("\x1b[{}A", extra);
    }
    writeToStderr(text);
    state.lines = lines.size();
    state.any = true;
}

void clearStatusLines() {
    Shown& state = shown();
    if (!state.any) return;
    std::lock_guard<std::mutex> guard(state.lock);
    eraseShown(state);
}

void closeStatusLines() {
    Shown& state = shown();
    std::lock_guard<std::mutex> guard(state.lock);
    eraseShown(state);
    state.closed = true;
}

}  // namespace divuruv
