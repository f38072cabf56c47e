/*
 * Verifies an installer in two stages: first its gzip payload, then the whole file against an
 * MD5SUMS list in the same directory. findPayload gives the stub's length, and a GzipStream
 * decompresses everything after it. libarchive reads that stream as a tar archive through
 * feedBundle, and digestEntry hashes each regular entry into BundleDigests. drain then reads past
 * the tar end marker to the end of the last member, so every CRC and length is checked before the
 * digests are compared.
 */
#include "inspection/installer_verify.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "common/fatal_exit.h"
#include "common/fd_io.h"
#include "common/md5_stream.h"
#include "common/path_clean.h"
#include "common/regular_file.h"
#include "inspection/bundle_digests.h"
#include "inspection/gzip_stream.h"
#include "inspection/installer_check.h"
#include "inspection/payload_search.h"
#include "repository/line_reader.h"

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;
constexpr char installerListName[] = "MD5SUMS";

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

// Hands the decompressed bundle to the tar reader; a decompression failure is kept, to be
// told in its own words.
struct BundleFeed {
    GzipStream& stream;
    std::vector<unsigned char> chunk;
    Error error;
};

// libarchive's read callback: a count of 0 tells it the data has ended, and -1 signals an error
// whose cause is kept in the feed.
la_ssize_t feedBundle(archive* reader, void* data, const void** buffer) {
    auto* feed = static_cast<BundleFeed*>(data);
    auto [count, error] = feed->stream.read(feed->chunk.data(), feed->chunk.size());
    if (error) {
        feed->error = error;
        archive_set_error(reader, EIO, "%s", error.text().c_str());
        return -1;
    }
    *buffer = feed->chunk.data();
    return static_cast<la_ssize_t>(count);
}

Error readerError(archive* reader, const BundleFeed& feed) {
    if (feed.error) return feed.error;
    const char* text = archive_error_string(reader);
    return Error(std::string("tar: ") + (text != nullptr ? text : "read failure"));
}

// Hashes one regular entry as it streams past; md5sum.txt goes to the list instead.
Error digestEntry(archive* reader, const BundleFeed& feed, const std::string& name,
                  BundleDigests& digests) {
    const bool isList = name == bundleMd5ListName;
    // The list's bytes go to BundleDigests as they stream past and are not hashed as a file.
    if (isList) digests.beginList();
    Md5Stream digest;
    std::vector<char> buffer(chunkSize);
    while (true) {
        const la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) return readerError(reader, feed);
        endIfStopped();
        const auto size = static_cast<size_t>(count);
        if (isList) {
            digests.addListBytes({buffer.data(), size});
        } else {
            digest.update(buffer.data(), size);
        }
    }
    // Recorded only after the whole entry was read, so a read error records nothing for that
    // entry.
    if (!isList) digests.addFile(name, digest.hexDigest());
    return Error();
}

// Reads the tar archive through to its end marker, hashing every regular file.
Error walkBundle(GzipStream& stream, BundleDigests& digests) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return Error("tar: cannot start the reader");
    archive_read_support_format_tar(reader.get());
    // The empty format lets a payload that decompresses to nothing open as an archive with no
    // entries.
    archive_read_support_format_empty(reader.get());
    BundleFeed feed{stream, std::vector<unsigned char>(chunkSize), Error()};
    if (archive_read_open(reader.get(), &feed, nullptr, feedBundle, nullptr) != ARCHIVE_OK) {
        return readerError(reader.get(), feed);
    }
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        // The tar end marker ends the walk; gzip data after it is left for drain.
        if (status == ARCHIVE_EOF) return Error();
        // Warnings and retries pass; only ARCHIVE_FAILED and ARCHIVE_FATAL end the walk.
        if (status < ARCHIVE_WARN) return readerError(reader.get(), feed);
        // Directories, symbolic links and other special entries have no data to hash, and hard
        // link entries carry none of their own; the next header call skips what is left unread.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
            continue;
        const char* name = archive_entry_pathname(entry);
        if (Error error = digestEntry(reader.get(), feed, name != nullptr ? name : "", digests))
            return error;
    }
}

// Decompresses what follows the archive, so that every member's CRC and length are read.
Error drain(GzipStream& stream) {
    std::vector<unsigned char> buffer(chunkSize);
    while (true) {
        auto [count, error] = stream.read(buffer.data(), buffer.size());
        if (error) return error;
        // A count of 0 comes only at the clean end of the last member, after its CRC and length
        // were read.
        if (count == 0) return Error();
        endIfStopped();
    }
}

Error verifyPayloads(int fd, std::int64_t size) {
    const auto [stubLength, found] = findPayload(fd, 0, size);
    // A negative length is how findPayload reports that it could not read the file.
    if (stubLength < 0) return Error("the payload search could not read the file");
    // A payload at offset 0 has no stub before it and is refused as well.
    if (!found || stubLength == 0) return Error("no payload found");
    // No growth function is set, so a member cut short by the file's end is an error and the
    // stretch never grows.
    GzipStream stream(fd, stubLength, size - stubLength);
    if (Error error = stream.open()) return error;
    BundleDigests digests;
    if (Error error = walkBundle(stream, digests)) return error;
    if (Error error = drain(stream)) return error;
    return digests.check();
}

// The MD5 that the last line of the list naming name gives, if any.
std::optional<std::string> listedMd5(int list, const std::string& name) {
    std::optional<std::string> md5;
    LineReader reader(list);
    std::string line;
    while (reader.next(line)) {
        const std::size_t space = line.find(' ');
        // The line is split at its first space and the rest must equal the name exactly; for
        // abc123 setup.run the MD5 is abc123.
        if (space != std::string::npos && line.compare(space + 1, std::string::npos, name) == 0) {
            // A later match overwrites an earlier one, so the last line naming the file wins.
            md5 = line.substr(0, space);
        }
    }
    return md5;
}

std::pair<std::string, Error> fileMd5(int fd, const std::string& path) {
    Md5Stream digest;
    std::vector<char> buffer(chunkSize);
    off_t offset = 0;
    while (true) {
        // Reading by offset from 0 covers the whole file, whatever position the earlier sniffing
        // and payload reads left.
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {"", systemError("read", path, errno)};
        if (count == 0) return {digest.hexDigest(), Error()};
        endIfStopped();
        digest.update(buffer.data(), static_cast<size_t>(count));
        offset += count;
    }
}

// The whole file against its line in the MD5SUMS beside it; nothing to check without one.
Error checkInstallerList(int fd, const std::string& absolutePath) {
    // The path is absolute, so a slash is always found and directory keeps its trailing slash.
    const std::string directory = absolutePath.substr(0, absolutePath.rfind('/') + 1);
    const std::string listPath = directory + installerListName;
    UniqueFd list(::open(listPath.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing list means there is nothing to check; any other open failure is an error.
    if (!list.valid()) return errno == ENOENT ? Error() : systemError("open", listPath, errno);
    const std::optional<std::string> expected = listedMd5(list.get(), baseName(absolutePath));
    if (!expected) return Error();
    auto [md5, error] = fileMd5(fd, absolutePath);
    if (error) return error;
    if (md5 != *expected) return Error("MD5 mismatch with " + listPath);
    return Error();
}

}  // namespace

Error verifyInstaller(const std::string& path) {
    auto [absolutePath, checkError] = verifyLinuxInstaller(path);
    if (checkError) return checkError;
    // The file is opened again by its absolute path rather than through verifyLinuxInstaller's
    // descriptor.
    auto [fd, openError] = openRegularFile(absolutePath);
    if (openError) return openError;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemError("stat", path, errno);
    if (Error error = verifyPayloads(fd.get(), info.st_size)) return error;
    // The list check runs only after the payload has passed.
    return checkInstallerList(fd.get(), absolutePath);
}

}  // namespace divuruv
