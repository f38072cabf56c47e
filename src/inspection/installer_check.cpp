/*
 * Accepts an installer path only when it names a non-empty regular file whose first bytes are
 * neither text nor a recognised media type other than generic binary. It returns that path made
 * absolute and lexically cleaned.
 */
#include "inspection/installer_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "common/fd_io.h"
#include "common/regular_file.h"
#include "common/run_settings.h"
#include "inspection/content_sniffing.h"
#include "inspection/path_safety.h"

namespace divuruv {
namespace {

constexpr size_t sampleSize = 1024;

// The absolute, lexically cleaned form of path; links are not resolved.
std::pair<std::string, Error> absolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return {cleanPath(path), Error()};
    char buffer[4096];
    // A working directory longer than the 4096-byte buffer makes getcwd fail.
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        return {"", Error(std::string("getwd: ") + std::strerror(errno))};
    }
    return {cleanPath(std::string(buffer) + "/" + path), Error()};
}

}  // namespace

std::pair<std::string, Error> getFileContentType(int fd) {
    char sample[sampleSize];
    ssize_t count;
    do {
        // A single read, so a short file or a short read gives a sample under 1024 bytes; it
        // starts at the descriptor's current offset.
        count = read(fd, sample, sizeof sample);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return {"", Error(std::string("read: ") + std::strerror(errno))};
    const std::string_view data(sample, static_cast<size_t>(count));
    if (IsText(data)) return {"text", Error()};
    return {sniffContentType(data), Error()};
}

std::pair<std::string, Error> verifyLinuxInstaller(const std::string& path) {
    auto [fd, openError] = openRegularFile(path);
    if (openError) return {"", openError};
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return {"", systemError("stat", path, errno)};
    // An empty file is refused before sniffing, so the sample is never empty.
    if (info.st_size == 0) return {"", Error("Empty file given " + path)};

    auto [contentType, typeError] = getFileContentType(fd.get());
    if (typeError) return {"", Error::wrap("Getting Content type of " + path, typeError)};
    if (runSettings().debug) printOperands({"LinuxInstaller Content Type:", contentType});
    // Text and every recognised format are refused; only unmatched binary data passes.
    if (contentType != "application/octet-stream") {
        return {"", Error("Unknown file type " + path + ": " + contentType)};
    }
    auto [resolved, resolveError] = absolutePath(path);
    if (resolveError) return {"", Error::wrap("Resolving file path to " + resolved, resolveError)};
    return {resolved, Error()};
}

}  // namespace divuruv
