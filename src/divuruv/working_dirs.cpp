#include "divuruv/working_dirs.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/console.h"
#include "common/path_clean.h"
#include "common/run_settings.h"

namespace divuruv {
namespace {

constexpr int tempDirAttempts = 10000;

std::pair<std::string, Error> currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {"", Error(std::string("getwd: ") + std::strerror(errno))};
        buffer.resize(buffer.size() * 2);
    }
    return {buffer.data(), Error()};
}

std::uint32_t randomNumber() {
    std::uint32_t value = 0;
    // Four bytes from the kernel's pool never come back short once it is initialised.
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    static std::random_device device;
    return static_cast<std::uint32_t>(device());
}

// Creates "<directory>/<prefix><random number>" with mode 0700, never reusing a name
// that exists already. directoryFailure is why directory itself could not be created
// (0 when it was not tried or did not fail).
std::pair<std::string, Error> makeUniqueDirectory(const std::string& directory,
                                                  const std::string& prefix, int directoryFailure) {
    // The root directory already ends in its delimiter.
    const std::string stem = (directory.ends_with('/') ? directory : directory + "/") + prefix;
    for (int attempt = 0; attempt < tempDirAttempts; ++attempt) {
        std::string path = stem + std::to_string(randomNumber());
        if (mkdir(path.c_str(), 0700) == 0) return {path, Error()};
        int failure = errno;
        if (failure == EEXIST) continue;
        // A missing output directory is the real cause; name it rather than the
        // random child that could not be made, with the reason it could not be created
        // where that is more than its own missing parent.
        struct stat info {};
        if (failure == ENOENT && stat(directory.c_str(), &info) != 0 && errno == ENOENT) {
            if (directoryFailure != 0 && directoryFailure != ENOENT) {
                return {"", systemError("mkdir", directory, directoryFailure)};
            }
            return {"", systemError("stat", directory, ENOENT)};
        }
        return {"", systemError("mkdir", path, failure)};
    }
    return {"", systemError("mkdirtemp", stem + "*", EEXIST)};
}

}  // namespace

std::pair<std::string, Error> getTempDir(const std::string& outdirOption) {
    RunSettings& settings = runSettings();
    auto [workDir, getwdError] = currentDirectory();
    if (getwdError) {
        printOperands({"getwd: error", getwdError.text()});
        return {"", getwdError};
    }
    settings.workDir = workDir;

    if (!outdirOption.empty()) {
        settings.outDir =
            cleanPath(outdirOption[0] == '/' ? outdirOption : workDir + "/" + outdirOption);
        settings.outDirGiven = true;
    } else {
        settings.outDir = cleanPath(workDir + "/" + defaultOutDirName);
    }

    // Only a missing directory is created, and only the last element of its path; any
    // failure here shows up when the temporary directory cannot be made inside it.
    struct stat info {};
    int outDirFailure = 0;
    if (stat(settings.outDir.c_str(), &info) != 0 && errno == ENOENT &&
        mkdir(settings.outDir.c_str(), 0755) != 0) {
        outDirFailure = errno;
    }

    auto [tempDir, mkdirError] =
        makeUniqueDirectory(settings.outDir, settings.tempPattern, outDirFailure);
    if (mkdirError) return {"", Error("getTempDir: mkdir error: " + mkdirError.text() + "\n")};
    settings.tempDir = tempDir;
    return {tempDir, Error()};
}

}  // namespace divuruv
