#include "common/temp_dir_mark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/fd_io.h"
#include "common/file_lock.h"
#include "common/run_settings.h"
#include "common/stop_request.h"
#include "common/temp_file_names.h"

namespace divuruv {
namespace {

// Held open for the life of the process: its lock is the mark's meaning.
UniqueFd ownMark;
std::string ownMarkPath;

std::string inside(const std::string& directory, std::string_view name) {
    return (directory.ends_with('/') ? directory : directory + "/") + std::string(name);
}

std::vector<std::string> entryNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// "<prefix><digits>", as the temporary directories are named.
bool isTempDirName(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    for (char c : name.substr(prefix.size())) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The mark of a directory whose run is gone, locked by this run (so that a second run
// looking at the same moment leaves the directory to this one); not valid when the
// directory has no mark or its run may be alive.
UniqueFd lockDeadRunsMark(const std::string& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    const std::string markPath = inside(directory, liveMarkName);
    UniqueFd mark(::open(markPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!mark.valid()) return {};
    // A lock that cannot be tested (no locking here) says nothing about the run.
    if (lockWholeFile(mark.get(), false) != 0) return {};
    if (::fstat(mark.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // Another run may have removed the directory just before this one took the lock.
    if (!namesOpenFile(markPath, mark.get())) return {};
    return mark;
}

// Removes a directory with its mark last, so that a removal cut short leaves it marked
// for a later run to finish. The mark's descriptor is closed first: on NFS a file removed
// while open lingers as a ".nfs" file, and the directory could not go.
void removeMarkedDir(const std::string& directory, UniqueFd& mark) {
    for (const std::string& name : entryNames(directory)) {
        if (name == liveMarkName) continue;
        std::error_code ignored;
        std::filesystem::remove_all(inside(directory, name), ignored);
    }
    mark.close();
    ::unlink(inside(directory, liveMarkName).c_str());
    ::rmdir(directory.c_str());
}

}  // namespace

void markTempDirLive(const std::string& tempDir) {
    const std::string path = inside(tempDir, liveMarkName);
    const std::string newPath = path + ".new";
    UniqueFd mark(
        ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark.valid()) return;
    if (lockWholeFile(mark.get(), false) != 0 || ::rename(newPath.c_str(), path.c_str()) != 0) {
        ::unlink(newPath.c_str());
        return;
    }
    ownMark = std::move(mark);
    ownMarkPath = path;
}

void unmarkTempDir() {
    if (ownMarkPath.empty()) return;
    ownMark.close();
    ::unlink(ownMarkPath.c_str());
}

void removeMarkedTempDir(const std::string& tempDir) { removeMarkedDir(tempDir, ownMark); }

void removeDeadTempDirs() {
    const RunSettings& settings = runSettings();
    for (const std::string& name : entryNames(settings.outDir)) {
        if (stopRequested()) return;
        if (!isTempDirName(name, settings.tempPattern)) continue;
        const std::string directory = inside(settings.outDir, name);
        if (directory == settings.tempDir) continue;
        UniqueFd deadMark = lockDeadRunsMark(directory);
        if (!deadMark.valid()) continue;
        removeMarkedDir(directory, deadMark);
        printToStderr("divuruv: removed " + directory +
                      ", left by a run that ended without cleaning up\n");
    }
}

}  // namespace divuruv
