#include "inspection/tar_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/console.h"
#include "common/run_settings.h"
#include "inspection/path_safety.h"

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

// Hands the decompressed stream to the tar reader in whole chunks. Bytes that came
// before a decompression error are delivered first; the error follows on the next call.
struct StreamFeed {
    GzipStream* stream;
    std::vector<unsigned char> chunk;
    Error error;
};

la_ssize_t feedChunk(archive* reader, void* data, const void** buffer) {
    auto* feed = static_cast<StreamFeed*>(data);
    size_t filled = 0;
    while (filled < feed->chunk.size()) {
        auto [count, error] =
            feed->stream->read(feed->chunk.data() + filled, feed->chunk.size() - filled);
        if (error) {
            if (filled > 0) break;
            feed->error = error;
            archive_set_error(reader, EIO, "%s", error.text().c_str());
            return -1;
        }
        if (count == 0) break;
        filled += count;
    }
    *buffer = feed->chunk.data();
    return static_cast<la_ssize_t>(filled);
}

Error readerError(archive* reader, const StreamFeed& feed) {
    // A decompression failure surfaces through the reader in its own words; ours is clearer.
    if (feed.error) return feed.error;
    const char* text = archive_error_string(reader);
    return Error(text != nullptr ? text : "tar: read failure");
}

// The entry's type as a tar type flag.
char typeFlag(archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) return '1';
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return '0';
        case AE_IFLNK:
            return '2';
        case AE_IFCHR:
            return '3';
        case AE_IFBLK:
            return '4';
        case AE_IFDIR:
            return '5';
        case AE_IFIFO:
            return '6';
        default:
            return '?';
    }
}

std::string entryName(archive_entry* entry) {
    if (const char* name = archive_entry_pathname(entry)) return name;
    if (const char* name = archive_entry_pathname_utf8(entry)) return name;
    return "";
}

Error writeRegularFile(archive* reader, const StreamFeed& feed, archive_entry* entry,
                       const std::string& target) {
    auto [fd, openError] =
        createReplacing(target, static_cast<unsigned>(archive_entry_perm(entry)) & 0777u);
    if (openError) return openError;
    std::vector<char> buffer(chunkSize);
    while (true) {
        const la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count < 0) return readerError(reader, feed);
        if (count == 0) return Error();
        size_t written = 0;
        while (written < static_cast<size_t>(count)) {
            const ssize_t result =
                write(fd.get(), buffer.data() + written, static_cast<size_t>(count) - written);
            if (result < 0 && errno == EINTR) continue;
            if (result < 0) return systemError("write", target, errno);
            written += static_cast<size_t>(result);
        }
    }
}

void createSymlink(archive_entry* entry, const std::string& target) {
    const char* linkText = archive_entry_symlink(entry);
    const std::string link = linkText != nullptr ? linkText : "";
    if (symlink(link.c_str(), target.c_str()) == 0) return;
    if (runSettings().verbose) {
        const Error error = systemError("symlink " + link, target, errno);
        printOperands({"Warning: Unable to create symlink", link, ":", error.text()});
    }
}

// Creates directory/relative and every missing directory above it, mode 0755.
Error createDirectories(const std::string& directory, const std::string& relative) {
    size_t end = 0;
    while (end != std::string::npos) {
        end = relative.find('/', end + 1);
        const std::string path = directory + "/" + relative.substr(0, end);
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return systemError("mkdir", path, ENOTDIR);
            continue;
        }
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return systemError("mkdir", path, errno);
        }
    }
    return Error();
}

Error unpackEntry(archive* reader, const StreamFeed& feed, archive_entry* entry,
                  const std::string& directory) {
    const std::string name = entryName(entry);
    const std::optional<std::string> relative = pathBelow(name);
    // Entries that would leave the directory are passed over; the reader skips their data.
    if (!relative || passesThroughSymlink(directory, *relative)) return Error();
    const std::string target = *relative == "." ? directory : directory + "/" + *relative;

    const char type = typeFlag(entry);
    switch (type) {
        case '0':
            return writeRegularFile(reader, feed, entry, target);
        case '2':
            createSymlink(entry, target);
            return Error();
        case '5': {
            struct stat info {};
            if (lstat(target.c_str(), &info) == 0) return Error();
            return createDirectories(directory, *relative);
        }
        default:
            return Error(std::string("Unknown tar header type ") + type + " in " + name);
    }
}

}  // namespace

Error extractTar(const std::string& directory, GzipStream& stream) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return Error("tar: cannot start the reader");
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_empty(reader.get());
    StreamFeed feed{&stream, std::vector<unsigned char>(chunkSize), Error()};
    if (archive_read_open(reader.get(), &feed, nullptr, feedChunk, nullptr) != ARCHIVE_OK) {
        return readerError(reader.get(), feed);
    }
    while (true) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        // After a failed read the reader takes the stream for an empty one, so an end
        // reached that way is the decompression failure.
        if (result == ARCHIVE_EOF) return feed.error;
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return readerError(reader.get(), feed);
        if (Error error = unpackEntry(reader.get(), feed, entry, directory)) return error;
    }
}

}  // namespace divuruv
