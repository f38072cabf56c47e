#pragma once

#include <string>

namespace divuruv {

// A run that removes its temporary directory at its end marks it as its own and live: a
// file inside it, locked for as long as the process lives. A run killed outright (SIGKILL,
// the out-of-memory killer, a power cut) leaves the mark unlocked, and a later run knows
// the directory for one nobody will clean up. The mark is made under another name and
// renamed into place once locked, so that it is never seen unlocked while its run lives;
// where the file system keeps no locks, no mark is made. Failures are not reported: an
// unmarked directory is only left alone later.
void markTempDirLive(const std::string& tempDir);

// Takes this run's mark away, for a run that keeps its temporary directory on purpose.
void unmarkTempDir();

// Removes this run's temporary directory, its mark last, so that a removal cut short
// still leaves it marked for a later run to finish.
void removeMarkedTempDir(const std::string& tempDir);

// Removes every temporary directory ("tmp<digits>") in the output directory whose mark no
// live run holds, saying so on standard error. Directories without the mark, those whose
// lock is held or cannot be tested, and this run's own are left alone. Stops early once a
// stop is requested.
void removeDeadTempDirs();

}  // namespace divuruv
