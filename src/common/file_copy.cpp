/*
 * Copies files in chunks through readSome and writeAll. copyFile and copyFileHashed open the
 * source as a regular file and hand both descriptors to copyStream, which can also feed a digest.
 * appendToFile checks both paths exist, opens them and streams the source through a
 * BufferedFdWriter. Every function returns an Error built from the failing call's name, the path
 * and the errno, and the copy functions also return how many bytes were written before it.
 */
#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/fd_io.h"
#include "common/md5_stream.h"
#include "common/regular_file.h"

namespace divuruv {

namespace {

// Whole-file copies read 64 KiB at a time, while appends read 4096 bytes, the size of the
// BufferedFdWriter's own buffer.
constexpr std::size_t copyChunk = 64 * 1024;
constexpr std::size_t appendChunk = 4096;

std::pair<std::int64_t, Error> copyStream(int in, const std::string& source, int out,
                                          const std::string& destination, Md5Stream* digest) {
    std::vector<char> buffer(copyChunk);
    std::int64_t copied = 0;
    for (;;) {
        long count = readSome(in, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) return {copied, systemError("read", source, errno)};
        auto size = static_cast<std::size_t>(count);
        // The digest sees each chunk before it is written, so after a write failure it already
        // holds bytes that copied does not count.
        if (digest != nullptr) digest->update(buffer.data(), size);
        if (int failure = writeAll(out, buffer.data(), size))
            return {copied, systemError("write", destination, failure)};
        // copied grows only after a chunk is fully written, so a failed read or write returns the
        // total of the chunks before it.
        copied += count;
    }
    return {copied, Error()};
}

// The source opened for a copy: links followed, a regular file only.
std::pair<UniqueFd, Error> openCopySource(const std::string& source) {
    struct stat info {};
    // Links are followed, and a missing source is reported as a stat failure before
    // openRegularFile is tried.
    if (::stat(source.c_str(), &info) != 0) return {UniqueFd(), systemError("stat", source, errno)};
    return openRegularFile(source);
}

}  // namespace

std::pair<std::int64_t, Error> copyFile(const std::string& source, const std::string& destination) {
    auto [in, openError] = openCopySource(source);
    if (openError) return {0, openError};
    // The destination is opened after the source, so a bad source never creates or truncates it.
    UniqueFd out(::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return {0, systemError("open", destination, errno)};
    return copyStream(in.get(), source, out.get(), destination, nullptr);
}

std::pair<std::int64_t, Error> copyFileHashed(const std::string& source, int destination,
                                              const std::string& destinationPath,
                                              Md5Stream& digest) {
    auto [in, openError] = openCopySource(source);
    if (openError) return {0, openError};
    return copyStream(in.get(), source, destination, destinationPath, &digest);
}

Error appendToFile(const std::string& source, const std::string& destination) {
    struct stat info {};
    // Both paths are checked first, so a missing destination fails with a wrapped stat error. The
    // open below has no O_CREAT and so never makes one.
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
    // The last partial buffer reaches the file only here, and an error the writer held on to also
    // surfaces here.
    if (int failure = writer.flush()) return systemError("write", destination, failure);
    return Error();
}

}  // namespace divuruv
