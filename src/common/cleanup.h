#pragma once

#include <string>

namespace divuruv {

// Removes what should not outlive the run: the temporary directory (kept for extract
// and --debug) and the output directory when it is left empty. Never fails; may run
// more than once.
void cleanup();

// True only when the directory can be opened and holds no entry at all.
bool isDirEmpty(const std::string& path);

}  // namespace divuruv
