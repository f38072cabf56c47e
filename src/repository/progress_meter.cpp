#include "repository/progress_meter.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "common/run_settings.h"
#include "common/status_lines.h"
#include "repository/package_download.h"

namespace divuruv {
namespace {

constexpr std::string_view shortened = "..";
constexpr std::size_t shortestName = 8;

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string rateText(double rate) {
    return fmtBytes(static_cast<std::int64_t>(std::max(rate, 0.0)), true) + "/s";
}

// "0:05", "12:34", "1:02:03".
std::string durationText(std::int64_t seconds) {
    if (seconds >= 3600) {
        return fmt::format("{}:{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    return fmt::format("{}:{:02d}", seconds / 60, seconds % 60);
}

// The pieces two blanks apart, or one where that is too wide.
std::string joinPieces(const std::vector<std::string>& pieces, std::size_t columns) {
    std::string wide;
    std::string narrow;
    for (const std::string& piece : pieces) {
        if (!wide.empty()) {
            wide += "  ";
            narrow += ' ';
        }
        wide += piece;
        narrow += piece;
    }
    return characterCount(wide) < columns ? wide : narrow;
}

}  // namespace

std::string fileProgressLine(const FileProgress& file, std::size_t columns) {
    // Figures of a steady width keep the line from jumping about as they change.
    std::string figures = fmtBytes(file.received, true);
    if (file.expected > 0) {
        figures += fmt::format(" / {}  {:3d}%", fmtBytes(file.expected, true),
                               static_cast<int>(file.received * 100 / file.expected));
    }
    figures += "  " + rateText(file.rate);
    std::string name = file.name;
    const std::size_t room = columns > 0 ? columns - 1 : 0;
    const std::size_t needed = characterCount(name) + 2 + characterCount(figures);
    const std::size_t over = needed > room ? needed - room : 0;
    // The name gives way to the figures, down to a few characters of its start; where
    // even that is too wide, the name stays whole and the figures are cut instead.
    if (over > 0 && characterCount(name) >= over + shortestName) {
        const std::size_t keep = characterCount(name) - over - shortened.size();
        std::size_t cut = 0;
        for (std::size_t kept = 0; cut < name.size(); ++cut) {
            if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80 && kept++ == keep) break;
        }
        name = name.substr(0, cut) + std::string(shortened);
    }
    return fitStatusLine(name + "  " + figures, columns);
}

std::string overallProgressLine(const OverallProgress& overall, std::size_t columns) {
    std::vector<std::string> pieces;
    pieces.push_back(fmt::format("{} of {} files", overall.filesDone, overall.files));
    std::string bytes = fmtBytes(overall.bytesDone, false);
    if (overall.bytesTotal) bytes += " / " + fmtBytes(*overall.bytesTotal, false);
    pieces.push_back(bytes);
    pieces.push_back(rateText(overall.rate));
    if (overall.bytesTotal && overall.rate > 0 && *overall.bytesTotal >= overall.bytesDone) {
        const double left =
            static_cast<double>(*overall.bytesTotal - overall.bytesDone) / overall.rate;
        pieces.push_back(durationText(static_cast<std::int64_t>(std::ceil(left))) + " left");
    }
    return fitStatusLine(joinPieces(pieces, columns), columns);
}

ProgressMeter::ProgressMeter() : lastDraw_(Clock::now()) {}

bool ProgressMeter::wanted() { return !runSettings().quiet && ::isatty(STDERR_FILENO) == 1; }

bool ProgressMeter::due() const {
    return Clock::now() - lastDraw_ >= std::chrono::milliseconds(100);
}

void ProgressMeter::update(const FileProgress& file,
                           const std::optional<OverallProgress>& overall) {
    if (!due()) return;
    lastDraw_ = Clock::now();
    const std::size_t columns = terminalColumns();
    std::vector<std::string> lines = {fileProgressLine(file, columns)};
    if (overall) lines.push_back(overallProgressLine(*overall, columns));
    showStatusLines(lines);
    drawn_ = true;
}

void ProgressMeter::erase() {
    if (!drawn_) return;
    clearStatusLines();
    drawn_ = false;
}

}  // namespace divuruv
