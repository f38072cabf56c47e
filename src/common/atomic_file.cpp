#include "common/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace divuruv {
namespace {

constexpr char tempSuffix[] = ".partial";

// The temporary files being written or waiting for their commit (a helper thread may
// have some ready ahead), for clean-up in whichever thread ends the process.
std::mutex uncommittedMutex;
std::set<std::string> uncommittedPaths;

void addUncommitted(const std::string& path) {
    std::lock_guard lock(uncommittedMutex);
    uncommittedPaths.insert(path);
}

void dropUncommitted(const std::string& path) {
    std::lock_guard lock(uncommittedMutex);
    uncommittedPaths.erase(path);
}

std::string::size_type nameStart(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    std::string::size_type start = nameStart(path_);
    std::string pattern =
        path_.substr(0, start) + "." + path_.substr(start) + ".XXXXXX" + tempSuffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
    file_ = UniqueFd(::mkostemps(name.data(), sizeof tempSuffix - 1, O_CLOEXEC));
    if (!file_.valid()) {
        error_ = systemError("open", pattern, errno);
        return;
    }
    tempPath_ = name.data();
    addUncommitted(tempPath_);
}

AtomicFile::~AtomicFile() {
    if (!committed_ && !tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        dropUncommitted(tempPath_);
    }
}

Error AtomicFile::commitAs(const std::string& finalPath) {
    if (error_) return error_;
    // On disk before its name is: a power cut must not leave an empty file under it. A
    // write that only fails here (space allocated late, an I/O error) fails the commit;
    // a file system that cannot sync at all (EINVAL) does not.
    if (::fsync(file_.get()) != 0 && errno != EINVAL) return systemError("sync", tempPath_, errno);
    file_.close();
    if (std::rename(tempPath_.c_str(), finalPath.c_str()) != 0)
        return Error("rename " + tempPath_ + " " + finalPath + ": " + std::strerror(errno));
    committed_ = true;
    dropUncommitted(tempPath_);
    syncDirectoryOf(finalPath);
    return Error();
}

void syncDirectoryOf(const std::string& path) {
    std::string::size_type start = nameStart(path);
    std::string directory = start == 0 ? "." : path.substr(0, start);
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

void removeUncommittedFile() {
    std::lock_guard lock(uncommittedMutex);
    for (const std::string& path : uncommittedPaths) ::unlink(path.c_str());
    uncommittedPaths.clear();
}

}  // namespace divuruv
