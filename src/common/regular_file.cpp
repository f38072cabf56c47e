#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace divuruv {

std::pair<UniqueFd, Error> openRegularFile(const std::string& path) {
    const Error notRegular(path + " is not a regular file");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {UniqueFd(), notRegular};
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return {UniqueFd(), systemError("open", path, errno)};
    if (::fstat(fd.get(), &info) == 0 && !S_ISREG(info.st_mode)) return {UniqueFd(), notRegular};
    // Reads of a regular file never wait; the flag goes for the sake of what comes after.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return {std::move(fd), Error()};
}

}  // namespace divuruv
