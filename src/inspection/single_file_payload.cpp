/*
 * Chooses where a single-file payload goes and writes it through a temporary file.
 * singleFileTarget takes the stored name when it is a usable path below the directory, else
 * payload.<count>. PayloadFile then creates an exclusive hidden file beside that target, the
 * caller writes through fd(), and commit renames the file over the target. Until commit succeeds,
 * the destructor removes the temporary file.
 */
#include "inspection/single_file_payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/run_settings.h"
#include "inspection/path_safety.h"

namespace divuruv {
namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link to a directory does not count as one
    // here.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool usableName(const std::string& directory, const std::string& relative) {
    if (relative == "." || passesThroughSymlink(directory, relative)) return false;
    const std::string target = directory + "/" + relative;
    struct stat info {};
    // An existing non-directory entry may be replaced, but an existing directory may not.
    if (lstat(target.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
    // A new name needs its parent to exist as a real directory: "a/b" under "/out" with no
    // "/out/a" falls back to the counted name.
    return isDirectory(target.substr(0, target.rfind('/')));
}

}  // namespace

std::string singleFileTarget(const std::string& storedName, const std::string& directory) {
    if (!storedName.empty()) {
        const std::optional<std::string> relative = pathBelow(storedName);
        if (relative && usableName(directory, *relative)) return directory + "/" + *relative;
    }
    return directory + "/payload." + std::to_string(runSettings().payloadCount);
}

Error blockedTarget(const std::string& target) {
    return isDirectory(target) ? systemError("open", target, EISDIR) : Error();
}

PayloadFile::PayloadFile(std::string target) : target_(std::move(target)) {
    // Fails before any temporary file exists, recording EISDIR as the errno.
    if ((error_ = blockedTarget(target_))) {
        failure_ = EISDIR;
        return;
    }
    const std::string::size_type slash = target_.rfind('/');
    const std::string stem = target_.substr(0, slash + 1) + ".payload.";
    // A unique name, so that no entry or earlier payload is taken over.
    for (unsigned attempt = 0; !file_.valid(); ++attempt) {
        // The process id and attempt number vary the name. O_EXCL turns a taken name into EEXIST,
        // which only moves on to the next attempt, while any other errno ends the constructor with
        // the error set.
        tempPath_ = stem + std::to_string(getpid()) + "." + std::to_string(attempt) + ".partial";
        file_ = UniqueFd(
            open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file_.valid() && errno != EEXIST) {
            failure_ = errno;
            error_ = systemError("open", target_, failure_);
            tempPath_.clear();
            return;
        }
    }
}

PayloadFile::~PayloadFile() {
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

Error PayloadFile::commit() {
    // Closes the descriptor so no writes go through fd() once the file stands under the target's
    // name.
    file_ = UniqueFd();
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        // tempPath_ stays set here, so the destructor still removes the temporary file.
        return systemError("rename", target_, errno);
    }
    // Clearing the path keeps the destructor from unlinking the renamed file.
    tempPath_.clear();
    return Error();
}

}  // namespace divuruv
