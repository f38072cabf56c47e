// A mutated installer taken apart: the payload search and the extraction of every
// payload into a scratch directory. The scratch directory lies three levels below this
// run's root, with a sentinel file beside it and beside each level above, and the
// working directory is the root while extracting: a write anywhere but below the scratch directory,
// or any change to a sentinel, aborts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "common/run_settings.h"
#include "fuzz_support.h"
#include "inspection/payload_extraction.h"

using namespace divuruv;
using divuruv::fuzz::check;

namespace {

constexpr std::string_view sentinelContent = "sentinel: must never change\n";

const std::string& root() { return fuzz::scratchRoot(); }
std::string level(int depth) {
    std::string path = root();
    for (int i = 1; i <= depth; ++i) path += "/level" + std::to_string(i);
    return path;
}
std::string scratchDirectory() { return level(3) + "/scratch"; }
std::string installerPath() { return root() + "/installer"; }

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    check(dir != nullptr, "opendir " + directory);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

void checkSentinel(const std::string& directory) {
    const std::string path = directory + "/sentinel";
    struct stat info {};
    check(
        lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0444,
        "sentinel still a read-only regular file: " + path);
    check(fuzz::readFile(path) == sentinelContent, "sentinel unchanged: " + path);
}

// Every level holds exactly its sentinel and the next level; nothing else appeared.
void checkNothingOutside(std::string_view installer) {
    check(entries(root()) == std::set<std::string>{"installer", "level1", "sentinel"},
          "root holds only the installer, its sentinel and the next level");
    for (int depth = 1; depth <= 3; ++depth) {
        const std::string next = depth < 3 ? "level" + std::to_string(depth + 1) : "scratch";
        check(entries(level(depth)) == std::set<std::string>{next, "sentinel"},
              "only a sentinel beside " + level(depth) + "/" + next);
        checkSentinel(level(depth));
    }
    checkSentinel(root());
    check(fuzz::readFile(installerPath()) == installer, "installer unchanged");
    struct stat info {};
    check(lstat(scratchDirectory().c_str(), &info) == 0 && S_ISDIR(info.st_mode),
          "scratch directory still a directory");
}

// The disk space that everything below path takes, and the number of entries there.
std::pair<std::uint64_t, std::uint64_t> diskUse(const std::string& path) {
    struct stat info {};
    check(lstat(path.c_str(), &info) == 0, "lstat " + path);
    std::uint64_t bytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
    std::uint64_t count = 1;
    if (S_ISDIR(info.st_mode)) {
        for (const std::string& name : entries(path)) {
            const auto [innerBytes, innerCount] = diskUse(path + "/" + name);
            bytes += innerBytes;
            count += innerCount;
        }
    }
    return {bytes, count};
}

// What an installer writes stays in proportion to what it holds: deflate expands at most
// about 1032 times, a payload may be written as entries and as one file, and every entry
// may take a few blocks of its own. A sparse entry written out in full breaks this.
void checkDiskInProportion(std::size_t size) {
    const auto [bytes, count] = diskUse(scratchDirectory());
    check(bytes <= 2 * 1032 * static_cast<std::uint64_t>(size) + 16384 * count,
          "disk use in proportion to the installer: " + std::to_string(bytes) + " bytes");
}

void placeSentinel(const std::string& directory) {
    const std::string path = directory + "/sentinel";
    fuzz::writeFile(path, sentinelContent);
    check(chmod(path.c_str(), 0444) == 0, "chmod sentinel");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    runSettings().commandName = "extract";
    runSettings().commandMode = CommandMode::extract;
    placeSentinel(root());
    for (int depth = 1; depth <= 3; ++depth) {
        check(mkdir(level(depth).c_str(), 0755) == 0, "mkdir level");
        placeSentinel(level(depth));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeFile(installerPath(), fuzz::asText(data, size));
    check(mkdir(scratchDirectory().c_str(), 0700) == 0, "mkdir scratch");
    runSettings().payloadCount = 0;
    // Only while extracting: libFuzzer itself resolves corpus paths against the directory
    // it was started in.
    const int startDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(startDirectory >= 0 && chdir(root().c_str()) == 0, "chdir to the root");
    extract(installerPath(), scratchDirectory());
    check(fchdir(startDirectory) == 0, "chdir back");
    close(startDirectory);
    checkNothingOutside(fuzz::asText(data, size));
    checkDiskInProportion(size);
    fuzz::removeTree(scratchDirectory());
    return 0;
}
