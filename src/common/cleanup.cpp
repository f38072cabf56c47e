/*
 * Clean-up shared by the run's endings. Uncommitted temporary files go first, then the marked
 * temporary directory unless --debug or an extract keeps it, then an empty output directory, which
 * isDirEmpty decides.
 */
#include "common/cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"
#include "common/console.h"
#include "common/run_settings.h"
#include "common/temp_dir_mark.h"

namespace divuruv {

bool isDirEmpty(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    // readdir returns null both at the end and on failure; only errno, reset here, tells them
    // apart, and a failed read counts as not empty.
    errno = 0;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        empty = false;
        break;
    }
    if (errno != 0) empty = false;
    closedir(dir);
    return empty;
}

namespace {

void cleanupRun(bool discardTemp) {
    const RunSettings& settings = runSettings();
    removeUncommittedFile();
    struct stat info {};
    if (!settings.tempDir.empty() && !settings.debug &&
        stat(settings.tempDir.c_str(), &info) == 0) {
        if (settings.verbose) printOperands({"Cleaning up tempdir", settings.tempDir});
        if (discardTemp || settings.commandMode != CommandMode::extract) {
            removeMarkedTempDir(settings.tempDir);
        }
    }
    // A directory still holding anything is left in place.
    if (!settings.outDir.empty() && isDirEmpty(settings.outDir)) rmdir(settings.outDir.c_str());
}

}  // namespace

void cleanup() { cleanupRun(false); }

void cleanupDiscardingTemp() { cleanupRun(true); }

}  // namespace divuruv
