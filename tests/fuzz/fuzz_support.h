#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Helpers shared by the fuzz targets. Any failure of the helpers themselves aborts: a
// fuzz run on a broken harness would report nothing useful.
namespace divuruv::fuzz {

// Sets the run settings once, as a download of the newest release for every
// distribution would, and sends standard output (the program's progress lines) to
// /dev/null so that the fuzzer's own report stays readable.
void setUpRun();

// This process's private directory (under $TMPDIR or /tmp), created on first use and
// removed at exit.
const std::string& scratchRoot();

// Writes data to path (created or truncated, mode 0644).
void writeFile(const std::string& path, std::string_view data);

// The whole content of a small file.
std::string readFile(const std::string& path);

// Removes path and everything below it, whatever the modes left on it; links are
// removed, never followed.
void removeTree(const std::string& path);

// An unlinked in-memory file holding data, positioned at its start.
int memoryFile(std::string_view data);

// Aborts with a message on standard error when the condition does not hold.
void check(bool condition, std::string_view what);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace divuruv::fuzz
