#include "inspection/payload_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/console.h"
#include "common/customer_files.h"
#include "common/run_settings.h"
#include "inspection/gzip_stream.h"
#include "inspection/path_safety.h"
#include "inspection/payload_search.h"
#include "inspection/tar_extraction.h"
#include "inspection/unique_fd.h"

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;
constexpr size_t maxLineBytes = 65536;

std::string number(std::int64_t value) { return std::to_string(value); }

Error writeAll(int fd, const unsigned char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t result = write(fd, data, size);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return systemError("write", path, errno);
        data += result;
        size -= static_cast<size_t>(result);
    }
    return Error();
}

// Where a single-file payload goes: its stored name, unless that is missing or would
// leave the directory, in which case it is numbered by the payloads extracted so far.
std::string singleFileTarget(const std::string& storedName, const std::string& directory) {
    if (!storedName.empty()) {
        const std::optional<std::string> relative = pathBelow(storedName);
        if (relative && !passesThroughSymlink(directory, *relative)) {
            return *relative == "." ? directory : directory + "/" + *relative;
        }
    }
    return directory + "/payload." + number(runSettings().payloadCount);
}

}  // namespace

Error extractSelf(int fd, std::int64_t stubLength, const std::string& directory) {
    const std::string path = directory + "/" + std::string(stubFileName);
    auto [out, openError] = createReplacing(path, 0755);
    if (openError) return openError;
    std::vector<unsigned char> buffer(chunkSize);
    std::int64_t copied = 0;
    while (copied < stubLength) {
        const size_t wanted = static_cast<size_t>(
            std::min<std::int64_t>(stubLength - copied, static_cast<std::int64_t>(buffer.size())));
        const ssize_t count = pread(fd, buffer.data(), wanted, static_cast<off_t>(copied));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Error(std::string("read: ") + std::strerror(errno));
        if (count == 0) return Error("read: unexpected end of file");
        if (Error error = writeAll(out.get(), buffer.data(), static_cast<size_t>(count), path)) {
            return error;
        }
        copied += count;
    }
    return Error();
}

Error extractPayload(int fd, std::int64_t start, std::int64_t length,
                     const std::string& directory) {
    const bool verbose = runSettings().verbose;
    GzipStream stream(fd, start, length);
    if (Error error = stream.open()) return error;
    Error tarError = extractTar(directory, stream);
    if (!tarError) return Error();
    if (verbose) {
        printOperands(
            {"extractPayload:", stream.name(), "not a tar file. error:", tarError.text()});
    }

    if (Error error = stream.open()) {
        printText(error.text());
        return error;
    }
    std::string target = singleFileTarget(stream.name(), directory);
    auto [out, openError] = createReplacing(target, 0666);
    if (openError) return openError;
    std::vector<unsigned char> buffer(chunkSize);
    std::int64_t copied = 0;
    while (true) {
        auto [count, readError] = stream.read(buffer.data(), buffer.size());
        Error error = readError ? readError : writeAll(out.get(), buffer.data(), count, target);
        if (error) {
            out.reset();
            unlink(target.c_str());
            return error;
        }
        if (count == 0) break;
        copied += static_cast<std::int64_t>(count);
    }
    out.reset();
    if (isManifestFile(target)) {
        const std::string manifest = directory + "/" + std::string(manifestFileName);
        std::rename(target.c_str(), manifest.c_str());
        target = manifest;
    }
    if (verbose) {
        printOperands({"extractPayload: Wrote payload", target, "bytes", number(copied)});
    }
    return Error();
}

bool isManifestFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    // Line by line; a line with its line feed must fit in maxLineBytes, and reading stops
    // at a longer one.
    std::string line;
    std::vector<char> buffer(chunkSize);
    while (true) {
        const ssize_t count = read(fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return count == 0 && line.find("proxy_host=") != std::string::npos;
        std::string_view data(buffer.data(), static_cast<size_t>(count));
        while (!data.empty()) {
            const size_t feed = data.find('\n');
            line.append(data.substr(0, feed));
            if (feed == std::string_view::npos) {
                if (line.size() >= maxLineBytes) return false;
                break;
            }
            if (line.size() + 1 > maxLineBytes) return false;
            if (line.find("proxy_host=") != std::string::npos) return true;
            line.clear();
            data.remove_prefix(feed + 1);
        }
    }
}

Error extract(const std::string& installerPath, const std::string& directory) {
    RunSettings& settings = runSettings();
    printOperands({"\nExtracting", installerPath, "..."});
    UniqueFd fd(open(installerPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        const Error error = systemError("open", installerPath, errno);
        printOperands({"extract: open error", error.text()});
        return error;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        const Error error = systemError("stat", installerPath, errno);
        printOperands({"extract: stat error", error.text()});
        return error;
    }
    const std::int64_t size = info.st_size;
    if (settings.verbose) printOperands({installerPath, "extract: File Size:", number(size)});

    const auto [stubLength, found] = findPayload(fd.get(), 0, size);
    if (!found || stubLength == 0) {
        printOperands({"No payload found in", installerPath});
        return Error("No payloads found");
    }
    if (settings.verbose) {
        printOperands({"extract: First payload @", number(stubLength), ". Remaining",
                       number(size - stubLength)});
    }
    if (Error error = extractSelf(fd.get(), stubLength, directory)) {
        printOperands({"extractSelf: error", error.text()});
        return error;
    }

    // A failed segment keeps its start: the next attempt covers it and reaches further, so
    // a member cut short by a chance candidate inside it is still extracted whole.
    std::int64_t segmentStart = stubLength;
    std::int64_t searchFrom = stubLength + memberHeaderSize;
    while (true) {
        const auto [next, more] = findPayload(fd.get(), searchFrom, size);
        if (next < 0) {
            const Error error("Unexpected error in findPayload");
            printOperands({"extract:", error.text()});
            return error;
        }
        const std::int64_t segmentEnd = more ? next : size;
        const std::int64_t length = segmentEnd - segmentStart;
        if (settings.verbose) {
            printOperands({"Extract payload from", number(segmentStart), "to", number(segmentEnd),
                           ", size", number(length)});
        }
        if (Error error = extractPayload(fd.get(), segmentStart, length, directory)) {
            if (settings.verbose) {
                printOperands({"extract: error extracting payload at offset", number(segmentStart),
                               ", size", number(length)});
                printOperands({"Error:", error.text()});
            }
        } else {
            ++settings.payloadCount;
            segmentStart = segmentEnd;
        }
        if (!more) break;
        searchFrom = next + memberHeaderSize;
    }
    if (settings.commandMode == CommandMode::extract) {
        printOperands({"Extracted", number(settings.payloadCount), "payloads to", directory});
    }
    return Error();
}

}  // namespace divuruv
