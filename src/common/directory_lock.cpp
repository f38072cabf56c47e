/*
 * Opens the directory and blocks on an exclusive flock; either failure is kept in error_, and the
 * lock lasts as long as dir_.
 */
#include "common/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace divuruv {

DirectoryLock::DirectoryLock(const std::string& directory)
    : dir_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!dir_.valid()) {
        error_ = systemError("open", directory, errno);
        return;
    }
    while (::flock(dir_.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error_ = systemError("lock", directory, errno);
        return;
    }
}

}  // namespace divuruv
