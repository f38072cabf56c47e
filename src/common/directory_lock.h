#pragma once

#include <string>

#include "common/error.h"
#include "common/fd_io.h"

namespace divuruv {

// An exclusive advisory lock (flock) on a directory, held for the object's lifetime:
// runs that write into the same output directory take turns at it. Waits for the lock.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& directory);

    const Error& error() const { return error_; }

private:
    UniqueFd dir_;  // closing it releases the lock
    Error error_;
};

}  // namespace divuruv
