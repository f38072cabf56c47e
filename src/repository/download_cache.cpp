/*
 * Keeps fetched files in a per-user directory tree, each under the published MD5 and two levels of
 * single-character subdirectories. open checks the directory before any use. place and put move
 * bytes between the cache and another path, trying a reflink, then a hard link, then a copy. check
 * rehashes a placed file and refreshes the entry's modification time, which cleanUp later reads as
 * the time of last use when it removes the oldest entries beyond maxBytes.
 */
#include "repository/download_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "common/atomic_file.h"
#include "common/console.h"
#include "common/fd_io.h"
#include "common/file_copy.h"
#include "common/md5_stream.h"
#include "common/regular_file.h"

namespace divuruv {
namespace {

// A temporary file this old belongs to a run that was killed: a live one is written to
// (or renamed) within moments of its creation.
constexpr std::time_t staleSeconds = 3600;
constexpr char tempSuffix[] = ".partial";

// Exactly 32 lower-case hex digits. Anything else, including an empty checksum for a package the
// list had none for, makes place, put and remove do nothing.
bool isMd5Text(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Creates path and its missing parents, each with mode 0700.
Error makeDirectories(const std::string& path) {
    // The search starts at index 1 so that the leading slash of an absolute path gives no empty
    // prefix, and an existing prefix is accepted. For "/a/b" the loop makes "/a" and then "/a/b",
    // where find returns npos and substr takes the whole path.
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return systemError("mkdir", prefix, errno);
        }
        if (slash == std::string::npos) return Error();
    }
}

// Shares source's blocks with the empty file destination, where the file system can.
bool reflink(const std::string& source, int destination) {
    auto [in, error] = openRegularFile(source);
    // FICLONE fails where the file system cannot share blocks or the files lie on different file
    // systems, and the caller then falls back to another way.
    return !error && ::ioctl(destination, FICLONE, in.get()) == 0;
}

// copyFileHashed also computes a hash, which this caller does not need, so it goes into a
// throwaway stream.
Error copyInto(const std::string& source, int destination, const std::string& destinationPath) {
    Md5Stream unused;
    return copyFileHashed(source, destination, destinationPath, unused).second;
}

// O_EXCL makes the call fail when path exists, so an existing file is never overwritten.
UniqueFd createNew(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

// Gives destination the bytes of entry: a reflink, else a hard link, else a copy.
bool placeEntry(const std::string& entry, const std::string& destination) {
    // The file is created first only to serve as the reflink target. When the reflink fails, it is
    // unlinked, because link refuses an existing name. When linking fails too, it is created anew
    // for a plain copy, and a failed copy's partial file is removed.
    UniqueFd out = createNew(destination);
    if (!out.valid()) return false;
    if (reflink(entry, out.get())) return true;
    out.close();
    ::unlink(destination.c_str());
    if (::link(entry.c_str(), destination.c_str()) == 0) return true;
    out = createNew(destination);
    if (!out.valid()) return false;
    if (!copyInto(entry, out.get(), destination)) return true;
    ::unlink(destination.c_str());
    return false;
}

void warn(const std::string& text) { printToStderr("divuruv: " + text + "\n"); }

struct EntryFile {
    std::string path;
    std::int64_t size;
    std::timespec used;
};

// Ties in modification time fall back to the path, so the order is total and entries with equal
// times are removed in a fixed order.
bool usedEarlier(const EntryFile& a, const EntryFile& b) {
    if (a.used.tv_sec != b.used.tv_sec) return a.used.tv_sec < b.used.tv_sec;
    if (a.used.tv_nsec != b.used.tv_nsec) return a.used.tv_nsec < b.used.tv_nsec;
    return a.path < b.path;
}

// sizeof tempSuffix counts the terminating NUL, giving 9, so a name needs at least 10 characters.
// ".x.partial" matches, while ".partial" alone does not.
bool isTempName(const std::string& name) {
    return name.size() > sizeof tempSuffix && name.front() == '.' && name.ends_with(tempSuffix);
}

}  // namespace

DownloadCache::DownloadCache(std::string directory, std::int64_t maxBytes)
    : directory_(std::move(directory)), maxBytes_(maxBytes) {}

// Trailing slashes are stripped, except that "/" stays as it is. The ownership and
// write-permission checks follow the stat of the created or existing directory.
std::pair<std::unique_ptr<DownloadCache>, Error> DownloadCache::open(std::string directory,
                                                                     std::int64_t maxBytes) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (Error error = makeDirectories(directory)) {
        return {nullptr, Error::wrap("Cannot create download cache " + directory, error)};
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        return {nullptr, systemError("stat", directory, errno)};
    }
    if (!S_ISDIR(info.st_mode)) {
        return {nullptr, Error("Download cache " + directory + " is not a directory")};
    }
    if (info.st_uid != ::geteuid()) {
        return {nullptr, Error("Refusing download cache " + directory + ": another user owns it")};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {nullptr,
                Error("Refusing download cache " + directory + ": group or others may write it")};
    }
    return {std::unique_ptr<DownloadCache>(new DownloadCache(std::move(directory), maxBytes)),
            Error()};
}

// The first two characters of md5 name the subdirectories, so "0f3e…" lives at
// "<directory>/0/f/0f3e…".
std::string DownloadCache::entryPath(const std::string& md5) const {
    return fmt::format("{}/{}/{}/{}", directory_, md5[0], md5[1], md5);
}

// check runs only when place put something at destination.
bool DownloadCache::get(const std::string& md5, const std::string& destination) {
    return place(md5, destination) && check(md5, destination);
}

bool DownloadCache::place(const std::string& md5, const std::string& destination) {
    if (!isMd5Text(md5)) return false;
    const std::string entry = entryPath(md5);
    struct stat info {};
    // The stat comes first so that a missing entry returns false before placeEntry creates
    // anything at destination.
    return ::stat(entry.c_str(), &info) == 0 && placeEntry(entry, destination);
}

// A hashing failure removes only the file at destination and leaves the entry alone. Only a hash
// that differs from md5 evicts the entry as well.
bool DownloadCache::check(const std::string& md5, const std::string& destination) {
    const std::string entry = entryPath(md5);
    auto [actual, error] = md5OfFile(destination);
    if (error || actual != md5) {
        ::unlink(destination.c_str());
        if (error) return false;
        remove(md5);
        warn(fmt::format("removed {} from the download cache: its MD5 is {}; fetching it again",
                         entry, actual));
        return false;
    }
    ::utimensat(AT_FDCWD, entry.c_str(), nullptr, 0);  // just used: the last to be trimmed
    return true;
}

// An entry already present is kept as it is, so the first file put under an MD5 stays.
void DownloadCache::put(const std::string& md5, const std::string& source) {
    if (!isMd5Text(md5)) return;
    const std::string entry = entryPath(md5);
    struct stat info {};
    if (::stat(entry.c_str(), &info) == 0) return;
    Error error = makeDirectories(entry.substr(0, entry.rfind('/')));
    if (!error) {
        // The entry appears whole or not at all: a link is complete at once, anything
        // written goes in under a temporary name first.
        AtomicFile file(entry);
        if (file.error()) {
            error = file.error();
        } else if (reflink(source, file.fd())) {
            error = file.commit();
        } else if (::link(source.c_str(), entry.c_str()) == 0 || errno == EEXIST) {
            return;
        } else if (!(error = copyInto(source, file.fd(), file.tempPath()))) {
            error = file.commit();
        }
    }
    if (error) warn(fmt::format("not keeping {} in the download cache: {}", source, error.text()));
}

void DownloadCache::remove(const std::string& md5) {
    if (isMd5Text(md5)) ::unlink(entryPath(md5).c_str());
}

// recursive_directory_iterator gives depth 0 to the first-level directories and depth 2 to the
// entries, so recursion stops there. lstat skips symbolic links and anything else that is not a
// regular file. Temporary files older than staleSeconds are unlinked, and the other files with MD5
// names are counted. A failing walk ends quietly and trims by what it has already gathered.
void DownloadCache::cleanUp() {
    namespace fs = std::filesystem;
    std::vector<EntryFile> entries;
    std::int64_t total = 0;
    const std::time_t now = std::time(nullptr);
    std::error_code failure;
    fs::recursive_directory_iterator walk(directory_, failure);
    for (const fs::recursive_directory_iterator end; !failure && walk != end;
         walk.increment(failure)) {
        if (walk.depth() >= 2) walk.disable_recursion_pending();
        const std::string path = walk->path().string();
        const std::string name = walk->path().filename().string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (isTempName(name) && now - info.st_mtim.tv_sec > staleSeconds) {
            ::unlink(path.c_str());
        } else if (isMd5Text(name)) {
            entries.push_back({path, info.st_size, info.st_mtim});
            total += info.st_size;
        }
    }
    std::sort(entries.begin(), entries.end(), usedEarlier);
    for (const EntryFile& entry : entries) {
        // The oldest entries go until the total fits. For example, with a limit of 100 MiB and 130
        // MiB held, where the two oldest are 20 and 15 MiB, both are removed and 95 MiB remain.
        if (total <= maxBytes_) break;
        // Another run trimming at once may have removed it already: it is gone either way.
        if (::unlink(entry.path.c_str()) == 0 || errno == ENOENT) total -= entry.size;
    }
}

}  // namespace divuruv
