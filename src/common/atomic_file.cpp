#include "common/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace divuruv {
namespace {

// The temporary file being written, for clean-up in the interrupt watcher's thread.
std::mutex uncommittedMutex;
std::string uncommittedPath;

void setUncommitted(const std::string& path) {
    std::lock_guard lock(uncommittedMutex);
    uncommittedPath = path;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    std::string::size_type slash = path_.rfind('/');
    std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    tempPath_ = path_.substr(0, nameStart) + "." + path_.substr(nameStart) + ".partial";
    setUncommitted(tempPath_);
}

AtomicFile::~AtomicFile() {
    if (!committed_) ::unlink(tempPath_.c_str());
    setUncommitted("");
}

Error AtomicFile::commit() {
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        return Error("rename " + tempPath_ + " " + path_ + ": " + std::strerror(errno));
    committed_ = true;
    setUncommitted("");
    return Error();
}

void removeUncommittedFile() {
    std::lock_guard lock(uncommittedMutex);
    if (!uncommittedPath.empty()) ::unlink(uncommittedPath.c_str());
    uncommittedPath.clear();
}

}  // namespace divuruv
