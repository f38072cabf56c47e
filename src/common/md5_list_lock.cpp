/*
 * Locks the output directory's checksum list by opening or creating it and taking a waiting
 * whole-file lock on that descriptor. If the path no longer names the locked file, it tries again.
 * A process-wide flag records that the file system keeps no locks; once it is set, later locks
 * skip locking entirely. The destructor removes a list this object created if it is still empty
 * and still at its path, and closing the descriptor releases the lock.
 */
#include "common/md5_list_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "common/file_lock.h"

namespace divuruv {
namespace {

constexpr mode_t listMode = 0644;

std::atomic<bool> lockingUnavailable{false};

void goOnWithoutLocking(const std::string& path, int errnum) {
    // exchange makes the warning print once, even when several threads hit the failure.
    if (lockingUnavailable.exchange(true)) return;
    printToStderr("divuruv: warning: cannot lock " + path + ": " + std::strerror(errnum) +
                  "; going on without locking: runs writing into this directory at the same "
                  "time may lose each other's MD5SUMS lines\n");
}

// Opens the list for writing, creating it when there is none; created tells which.
UniqueFd openList(const std::string& path, bool& created) {
    for (;;) {
        UniqueFd list(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, listMode));
        created = list.valid();
        if (list.valid() || errno != EEXIST) return list;
        list = UniqueFd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        // Gone again in between: another run removed the empty list it made.
        if (list.valid() || errno != ENOENT) return list;
    }
}

}  // namespace

std::string md5ListPath(const std::string& outDir) {
    // "out" and "out/" both give "out/MD5SUMS".
    return (outDir.ends_with('/') ? outDir : outDir + "/") + md5ListName;
}

Md5ListLock::Md5ListLock(std::string listPath) : path_(std::move(listPath)) {
    if (!lockingUnavailable.load()) lock();
}

void Md5ListLock::lock() {
    for (;;) {
        list_ = openList(path_, created_);
        if (!list_.valid()) {
            error_ = systemError("open", path_, errno);
            return;
        }
        if (int failure = lockWholeFile(list_.get(), true)) {
            // A list made only for this lock is removed, so a failed lock leaves nothing behind.
            if (created_) ::unlink(path_.c_str());
            list_.close();
            created_ = false;
            if (isNoLockingError(failure)) {
                goOnWithoutLocking(path_, failure);
            } else {
                error_ = systemError("lock", path_, failure);
            }
            return;
        }
        // The run that held the lock may have replaced or removed the list meanwhile.
        if (namesOpenFile(path_, list_.get())) return;
        created_ = false;
    }
}

Md5ListLock::~Md5ListLock() {
    struct stat info {};
    // Only a file this object created, that still sits at the path and is still empty, is removed;
    // a list that gained lines or was replaced stays.
    if (created_ && namesOpenFile(path_, list_.get()) && ::fstat(list_.get(), &info) == 0 &&
        info.st_size == 0) {
        ::unlink(path_.c_str());
    }
}

// The temporary is destroyed at the end of the statement, which releases the lock and removes any
// empty list it created.
Error probeMd5ListLock(const std::string& listPath) { return Md5ListLock(listPath).error(); }

}  // namespace divuruv
