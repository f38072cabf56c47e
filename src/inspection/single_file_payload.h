#pragma once

#include <string>

#include "common/error.h"
#include "common/fd_io.h"

namespace divuruv {

// Where a single-file payload goes: its stored name below directory, unless that is
// missing or unusable (outside the directory, through a symbolic link, the directory
// itself, a directory already there, or a parent that is no directory), in which case it
// is "payload.<count>" with the payloads extracted so far.
std::string singleFileTarget(const std::string& storedName, const std::string& directory);

// Why no single file can be written at target (a directory stands there), else nothing.
Error blockedTarget(const std::string& target);

// A single-file payload being written. It grows in a hidden file beside its target and
// replaces the target only when complete, so a failed copy leaves what stood there.
class PayloadFile {
public:
    explicit PayloadFile(std::string target);
    ~PayloadFile();
    PayloadFile(const PayloadFile&) = delete;
    PayloadFile& operator=(const PayloadFile&) = delete;

    // Why the file could not be started ("open <target>: ..."), and its errno.
    const Error& error() const { return error_; }
    int failure() const { return failure_; }
    int fd() const { return file_.get(); }

    // Puts the complete file under the target's name.
    Error commit();

private:
    std::string target_;
    std::string tempPath_;
    UniqueFd file_;
    Error error_;
    int failure_ = 0;
};

}  // namespace divuruv
