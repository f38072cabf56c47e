#pragma once

#include <string>

namespace divuruv {

// An exclusive lock on a whole file through its open file description (fcntl
// F_OFD_SETLK[W]), released when the last descriptor of that description closes, or when
// the process dies. Unlike flock it works on NFS, given a descriptor open for writing;
// unlike a process's POSIX lock it is not dropped when the same process closes another
// descriptor of the file, and it excludes the process's other descriptions too.
// Returns 0 or the errno (EAGAIN or EACCES: held elsewhere, when not waiting).
int lockWholeFile(int fd, bool wait);

// True when the lock failure means the file system keeps no locks at all.
bool isNoLockingError(int errnum);

// True when path still names the file open on fd (it was not removed or replaced).
bool namesOpenFile(const std::string& path, int fd);

}  // namespace divuruv
