/*
 * Shared helpers for the fuzz targets: a per-process scratch directory removed at exit, file read
 * and write helpers, and an in-memory file for input. check aborts, so libFuzzer records a crash.
 * setUpRun gives every target the same download run settings rooted in the scratch directory.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"
#include "common/run_settings.h"

namespace divuruv::fuzz {
namespace {

std::string makeScratchRoot() {
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills the X's in place.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/divuruv-fuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
}

int openUp(const char* path, const struct stat* info, int type, FTW*) {
    // The first walk gives each directory owner read, write and search rights, so the second walk
    // can list and empty directories an input left without them.
    if (type == FTW_D && (info->st_mode & 0700) != 0700) chmod(path, 0700);
    return 0;
}

int removeOne(const char* path, const struct stat*, int type, FTW*) {
    // With FTW_DEPTH a directory is reported as FTW_DP after its contents, so it is already empty
    // when rmdir runs.
    const int result = type == FTW_DP ? rmdir(path) : unlink(path);
    check(result == 0, std::string("remove ") + path + ": " + std::strerror(errno));
    return 0;
}

}  // namespace

void check(bool condition, std::string_view what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void setUpRun() {
    RunSettings& settings = runSettings();
    settings.commandName = "download";
    settings.commandMode = CommandMode::download;
    settings.productId = "ORV11.7RU8";
    settings.platforms = {"all"};
    settings.tempDir = scratchRoot();
    settings.workDir = scratchRoot();
    // The targets' normal output goes to /dev/null so it does not flood the fuzzer's log.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(devNull >= 0 && dup2(devNull, STDOUT_FILENO) == STDOUT_FILENO, "/dev/null");
    close(devNull);
}

const std::string& scratchRoot() {
    static const std::string root = [] {
        std::string path = makeScratchRoot();
        // Registered once, inside the one-time initializer, so the tree is removed at process
        // exit.
        std::atexit([] { removeTree(scratchRoot()); });
        return path;
    }();
    return root;
}

void writeFile(const std::string& path, std::string_view data) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    check(fd.valid() && writeAll(fd.get(), data.data(), data.size()) == 0, "write " + path);
}

std::string readFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    check(fd.valid(), "open " + path);
    std::string content;
    char buffer[4096];
    long count;
    while ((count = readSome(fd.get(), buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(count));
    }
    // The loop also stops on a count below zero, which this check turns into an abort.
    check(count == 0, "read " + path);
    return content;
}

void removeTree(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        check(unlink(path.c_str()) == 0, "unlink " + path);
        return;
    }
    nftw(path.c_str(), openUp, 16, FTW_PHYS);
    check(nftw(path.c_str(), removeOne, 16, FTW_PHYS | FTW_DEPTH) == 0, "remove " + path);
}

int memoryFile(std::string_view data) {
    const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    check(fd >= 0 && writeAll(fd, data.data(), data.size()) == 0, "memfd");
    // Rewound so the reader starts at the beginning; the caller owns the descriptor.
    check(lseek(fd, 0, SEEK_SET) == 0, "lseek memfd");
    return fd;
}

}  // namespace divuruv::fuzz
