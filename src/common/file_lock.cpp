#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace divuruv {

// Takes whole-file open-file-description locks through fcntl, and checks that a path still names
// an open file by comparing device and inode.
int lockWholeFile(int fd, bool wait) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    // Start 0 with length 0 covers the whole file, including bytes appended later.
    whole.l_len = 0;
    // An interrupted call is retried, and any other failure returns its errno.
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

bool isNoLockingError(int errnum) { return errnum == ENOLCK || errnum == EOPNOTSUPP; }

bool namesOpenFile(const std::string& path, int fd) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace divuruv
