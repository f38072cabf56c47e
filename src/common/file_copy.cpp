#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "common/fd_io.h"
#include "common/regular_file.h"

namespace divuruv {

namespace {

constexpr std::size_t copyChunk = 64 * 1024;
constexpr std::size_t appendChunk = 4096;

}  // namespace

std::pair<std::int64_t, Error> copyFile(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return {0, systemError("stat", source, errno)};
    auto [in, openError] = openRegularFile(source);
    if (openError) return {0, openError};
    UniqueFd out(::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return {0, systemError("open", destination, errno)};

    std::vector<char> buffer(copyChunk);
    std::int64_t copied = 0;
    for (;;) {
        long count = readSome(in.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) return {copied, systemError("read", source, errno)};
        if (int failure = writeAll(out.get(), buffer.data(), static_cast<std::size_t>(count)))
            return {copied, systemError("write", destination, failure)};
        copied += count;
    }
    out.close();
    return {copied, Error()};
}

Error appendToFile(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return Error::wrap("Error opening files for append", systemError("stat", source, errno));
    if (::stat(destination.c_str(), &info) != 0)
        return Error::wrap("Error opening files for append",
                           systemError("stat", destination, errno));

    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!out.valid()) return systemError("open", destination, errno);
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return systemError("open", source, errno);

    BufferedFdWriter writer(out.get());
    char buffer[appendChunk];
    for (;;) {
        long count = readSome(in.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) return systemError("read", source, errno);
        if (int failure = writer.write({buffer, static_cast<std::size_t>(count)}))
            return systemError("write", destination, failure);
    }
    if (int failure = writer.flush()) return systemError("write", destination, failure);
    return Error();
}

}  // namespace divuruv
