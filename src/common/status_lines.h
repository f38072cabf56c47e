#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace divuruv {

// A few lines at the foot of the terminal on standard error, redrawn in place (a progress
// display). Whatever else is printed, to either stream, clears them first, so they never
// share a line with other text; once the process has begun to end they stay cleared.

// The terminal's width: standard error's window size, else COLUMNS, else 80.
std::size_t terminalColumns();

// The line as it may be drawn on a terminal that wide: control characters shown as "?",
// and cut to fewer characters than columns, so that it never wraps.
std::string fitStatusLine(std::string_view line, std::size_t columns);

// Replaces the lines shown, if any, by these (each fitted to the terminal).
void showStatusLines(const std::vector<std::string>& lines);

// Erases the lines shown, leaving the cursor where the first of them began.
void clearStatusLines();

// Erases them for good: nothing is drawn again in this process.
void closeStatusLines();

}  // namespace divuruv
