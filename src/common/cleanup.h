#pragma once

#include <string>

namespace divuruv {

// Removes what should not outlive the run: the temporary directory (kept for extract
// and --debug), a half-written output file, and the output directory when it is left
// empty. Never fails; may run more than once.
void cleanup();

// The same, but the temporary directory goes for extract too: used when an extraction
// failed and left nothing worth keeping (--debug still keeps it).
void cleanupDiscardingTemp();

// True only when the directory can be opened and holds no entry at all.
bool isDirEmpty(const std::string& path);

}  // namespace divuruv
