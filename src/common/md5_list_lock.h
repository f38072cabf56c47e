#pragma once

#include <string>

#include "common/error.h"
#include "common/fd_io.h"

namespace divuruv {

// The output directory's list of installer checksums.
inline constexpr const char* md5ListName = "MD5SUMS";

// "<outDir>/MD5SUMS".
std::string md5ListPath(const std::string& outDir);

// An exclusive lock on the output directory's MD5SUMS, held for the object's lifetime:
// runs that write into the same output directory take turns at naming installers and
// rewriting the list. Waits for the lock. The list itself carries it (opened for writing,
// as NFS needs), so nothing else appears in the output directory; a missing list is
// created empty for it, and removed again by the destructor when nothing was written. A
// list replaced while this run waited is locked again under its new inode.
//
// Where the file system keeps no locks, the first attempt warns once on standard error and
// every lock of the run goes on without locking.
class Md5ListLock {
public:
    explicit Md5ListLock(std::string listPath);
    ~Md5ListLock();
    Md5ListLock(const Md5ListLock&) = delete;
    Md5ListLock& operator=(const Md5ListLock&) = delete;

    const Error& error() const { return error_; }

private:
    void lock();

    std::string path_;
    UniqueFd list_;  // closing it releases the lock
    bool created_ = false;
    Error error_;
};

// Takes the lock once and lets it go, so that a run that cannot lock learns it before it
// fetches anything. No error where the file system keeps no locks (after the warning).
Error probeMd5ListLock(const std::string& listPath);

}  // namespace divuruv
