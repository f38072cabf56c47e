/*
 * Keeps unpacked names inside a directory: refuses absolute or climbing names, detects
 * symbolic-link parents with lstat, and opens files without following a link at the final name.
 */
#include "inspection/path_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace divuruv {

std::optional<std::string> pathBelow(std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::nullopt;
    std::string cleaned = cleanPath(name);
    // Only ".." itself or a "../" prefix climbs; a name such as "..x" passes.
    if (cleaned == ".." || cleaned.starts_with("../")) return std::nullopt;
    return cleaned;
}

bool passesThroughSymlink(const std::string& directory, const std::string& relative) {
    size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        std::string parent = directory + "/" + relative.substr(0, slash);
        struct stat info {};
        // A parent that lstat cannot examine counts as no link.
        if (lstat(parent.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return true;
        slash = relative.find('/', slash + 1);
    }
    return false;
}

std::pair<UniqueFd, Error> createReplacing(const std::string& path, unsigned mode, int* failure) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(open(path.c_str(), flags, mode));
    if (!fd.valid() && errno == ELOOP) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            // O_EXCL makes the new open fail if something reappeared at the name after the unlink.
            if (unlink(path.c_str()) == 0) fd = UniqueFd(open(path.c_str(), flags | O_EXCL, mode));
        } else {
            // Restores the open's ELOOP, which lstat may have overwritten.
            errno = ELOOP;
        }
    }
    if (!fd.valid()) {
        const int reason = errno;
        if (failure != nullptr) *failure = reason;
        return {UniqueFd(), systemError("open", path, reason)};
    }
    return {std::move(fd), Error()};
}

}  // namespace divuruv
