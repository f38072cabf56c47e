/*
 * Unpacks an installer into a customer subdirectory of the temporary directory and copies each
 * recognised customer file found there up into the temporary directory itself, returning the names
 * copied. Every file is copied unchanged except the manifest, whose first line holding the release
 * key is replaced by the current release's line. findKeyLine locates that line by streaming the
 * file. copyManifest then writes the bytes before the line, the new line, and everything from the
 * old line's line feed on, so memory use does not grow with the file. Any wanted entry that is a
 * symbolic link makes the whole call fail.
 */
#include "inspection/customer_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/fd_io.h"
#include "common/file_copy.h"
#include "common/path_clean.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "inspection/payload_extraction.h"

namespace divuruv {
namespace {

// Matched anywhere in a line, not only at its start; the whole line holding it is replaced.
constexpr std::string_view releaseKey = "product_version=";
constexpr size_t chunkSize = 64 * 1024;

// Carries no line feed: copyManifest keeps the old line's own line feed, so the replaced line ends
// as it did.
std::string releaseLine() {
    return std::string(releaseKey) + releaseVersion(runSettings().productId);
}

// Byte range of a line: from its first byte to its line feed (or the end of the file).
struct LineRange {
    // Offset of the line's first byte from the start of the file.
    std::int64_t begin;
    // Offset of the line feed, or the file size when the last line has none; -1 while not yet
    // known.
    std::int64_t end;
};

// Finds the first line that contains the key, reading the file in chunks so that memory
// stays bounded whatever the lines' lengths.
std::pair<std::optional<LineRange>, Error> findKeyLine(int fd, const std::string& path) {
    std::vector<char> buffer(chunkSize);
    std::string tail;  // the current line's last bytes, enough to catch a key split by a read
    std::int64_t offset = 0;
    std::int64_t lineBegin = 0;
    std::optional<LineRange> found;
    while (true) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {std::nullopt, systemError("read", path, errno)};
        if (count == 0) break;
        std::string_view data(buffer.data(), static_cast<size_t>(count));
        size_t pos = 0;
        while (pos < data.size()) {
            const size_t feed = data.find('\n', pos);
            const size_t pieceEnd = feed == std::string_view::npos ? data.size() : feed;
            if (!found) {
                tail.append(data.substr(pos, pieceEnd - pos));
                if (tail.find(releaseKey) != std::string::npos) {
                    // The line feed may lie in a later chunk, so the end is filled in when it is
                    // met; from here on no more pieces are collected.
                    found = LineRange{lineBegin, -1};
                } else if (tail.size() >= releaseKey.size()) {
                    // Keeps only the last key-length-minus-one bytes, the most a key split across
                    // two reads can leave in the first; with the 16-byte key, a 40-byte tail is
                    // cut to 15.
                    tail.erase(0, tail.size() - (releaseKey.size() - 1));
                }
            }
            // No line feed in the rest of this chunk: the line and its tail carry on into the next
            // read.
            if (feed == std::string_view::npos) break;
            const std::int64_t feedOffset = offset + static_cast<std::int64_t>(feed);
            if (found) {
                // The end is the line feed itself, so the copy that resumes here keeps it.
                found->end = feedOffset;
                return {found, Error()};
            }
            // Each new line starts with an empty tail, so a key is never matched across two lines.
            lineBegin = feedOffset + 1;
            tail.clear();
            pos = feed + 1;
        }
        offset += count;
    }
    // A matching last line without a line feed ends at the file's end, so nothing follows the new
    // line.
    if (found) found->end = offset;
    return {found, Error()};
}

// Copies [begin, end) of the open source to the destination (end -1: to the end).
Error copyRange(int from, const std::string& source, int to, const std::string& destination,
                std::int64_t begin, std::int64_t end) {
    std::vector<char> buffer(chunkSize);
    std::int64_t position = begin;
    // With end -1 the loop stops only when pread returns 0; a source shorter than end also stops
    // it early, with no error.
    while (end < 0 || position < end) {
        size_t wanted = buffer.size();
        if (end >= 0)
            wanted = static_cast<size_t>(std::min<std::int64_t>(end - position, chunkSize));
        // pread takes its own position, so the file offset that findKeyLine's reads left behind
        // does not matter.
        const ssize_t count = pread(from, buffer.data(), wanted, static_cast<off_t>(position));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return systemError("read", source, errno);
        if (count == 0) break;
        if (int failure = writeAll(to, buffer.data(), static_cast<size_t>(count))) {
            return systemError("write", destination, failure);
        }
        position += count;
    }
    return Error();
}

Error copyManifest(const std::string& source, const std::string& destination) {
    UniqueFd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from.valid()) return systemError("open", source, errno);
    auto [keyLine, findError] = findKeyLine(from.get(), source);
    // A read error returns before the destination is opened, so the destination is neither created
    // nor truncated.
    if (findError) return findError;

    UniqueFd to(open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!to.valid()) return systemError("open", destination, errno);
    // No key line: the manifest is copied byte for byte.
    if (!keyLine) return copyRange(from.get(), source, to.get(), destination, 0, -1);
    // Example: for a\nproduct_version=1\nb the line begins at 2 and its line feed is at 19, so
    // bytes [0, 2) are copied, then the new line, then \nb from offset 19.
    if (Error error = copyRange(from.get(), source, to.get(), destination, 0, keyLine->begin)) {
        return error;
    }
    const std::string line = releaseLine();
    if (int failure = writeAll(to.get(), line.data(), line.size())) {
        return systemError("write", destination, failure);
    }
    // From the replaced line's own line feed on, everything stays as it was.
    return copyRange(from.get(), source, to.get(), destination, keyLine->end, -1);
}

}  // namespace

// Linear scan with an exact, case-sensitive comparison; an empty list matches nothing.
bool contains(std::span<const std::string_view> list, std::string_view text) {
    for (std::string_view element : list) {
        if (element == text) return true;
    }
    return false;
}

Error copyAndUpdateManifestFiles(const std::string& source, const std::string& destination) {
    // Only the base name is compared, so a manifest in any directory is rewritten.
    if (baseName(source) == manifestFileName) return copyManifest(source, destination);
    return copyFile(source, destination).second;
}

std::pair<Error, std::vector<std::string>> getCustomerFiles(const std::string& installerPath) {
    const std::string& tempDir = runSettings().tempDir;
    const std::string customerDir = tempDir + "/" + std::string(customerDirName);
    // Its own failure would otherwise surface as the stub missing inside it.
    if (mkdir(customerDir.c_str(), 0755) != 0 && errno != EEXIST) {
        return {systemError("mkdir", customerDir, errno), {}};
    }
    // Extraction goes into the customer subdirectory, kept apart from the files copied up into
    // tempDir.
    if (Error error = extract(installerPath, customerDir)) return {error, {}};

    std::vector<std::string> entries;
    // If the directory cannot be opened, the list stays empty and the call ends with the
    // no-credentials warning instead of an error.
    if (DIR* dir = opendir(customerDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") entries.emplace_back(name);
        }
        closedir(dir);
    }
    std::vector<std::string> found;
    for (const std::string& name : entries) {
        if (!contains(customerFileNames, name)) continue;
        const std::string source = customerDir + "/" + name;
        // A link would carry whatever it points at on this machine into the new installers.
        struct stat info {};
        if (lstat(source.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return {Error(source + " is not a regular file"), {}};
        }
        // A failure stops the loop at once and returns no names, but files already copied stay in
        // tempDir.
        if (Error error = copyAndUpdateManifestFiles(source, tempDir + "/" + name)) {
            return {error, {}};
        }
        // Names keep readdir's order, which is not sorted.
        found.push_back(name);
    }
    // Only zero, one or all of the known files print a message; any other count prints nothing.
    if (found.empty()) {
        printOperands({"WARNING: No credentials detected in", installerPath});
    } else if (found.size() == 1) {
        printOperands({"Copying Cloud credentials:", bracketList(found)});
    } else if (found.size() == customerFileNames.size()) {
        printOperands({"Copying VAVO credentials", bracketList(found)});
    }
    return {Error(), found};
}

}  // namespace divuruv
