#include "inspection/tar_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "common/console.h"
#include "common/fd_io.h"
#include "common/run_settings.h"
#include "inspection/local_failure.h"
#include "inspection/path_safety.h"
#include "inspection/raw_buffer.h"

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

constexpr size_t blockSize = 512;

// Hands the decompressed stream to the tar reader in chunks. Bytes that came before a
// decompression error are delivered first; the error follows on the next call, unless the
// stream can grow then. A short chunk is continued in the same buffer by the next call,
// so chunks keep the places they would have had in one unbroken stream. The last few
// chunks are kept, so that an entry's own header can be read back: the reader turns
// several type flags into regular files or directories.
struct StreamFeed {
    static constexpr size_t kept = 3;  // the reader holds on to the newest one only

    GzipStream* stream;
    std::array<RawBuffer, kept> chunks{RawBuffer(chunkSize), RawBuffer(chunkSize),
                                       RawBuffer(chunkSize)};
    std::array<std::int64_t, kept> chunkStart{};
    std::array<size_t, kept> chunkLength{};
    size_t newest = 0;
    std::int64_t delivered = 0;
    bool sawEnd = false;
    Error error;
    bool localFailure = false;  // set by the unpacking of an entry
    StretchEndHandler onStretchEnd;
    bool opened = false;  // the reader has chosen its format
    bool inData = false;  // the reader is reading an entry's data

    explicit StreamFeed(GzipStream& source) : stream(&source) {}

    // Copies stream bytes [offset, offset + size) if they are still kept.
    bool recent(std::int64_t offset, size_t size, unsigned char* out) const {
        size_t done = 0;
        while (done < size) {
            const std::int64_t wanted = offset + static_cast<std::int64_t>(done);
            size_t slot = 0;
            while (slot < kept &&
                   !(wanted >= chunkStart[slot] &&
                     wanted - chunkStart[slot] < static_cast<std::int64_t>(chunkLength[slot]))) {
                ++slot;
            }
            if (slot == kept) return false;
            const size_t from = static_cast<size_t>(wanted - chunkStart[slot]);
            const size_t take = std::min(size - done, chunkLength[slot] - from);
            std::memcpy(out + done, chunks[slot].data() + from, take);
            done += take;
        }
        return true;
    }
};

bool allZero(const unsigned char* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// What the reader would fail with if the stream ended where it has been delivered up to,
// or nothing when it would end the archive cleanly there: at the start of an entry's
// header, or after the first block of an end marker.
std::optional<Error> failureAtEnd(archive* reader, const StreamFeed& feed) {
    if (feed.inData) return Error("Truncated tar archive");
    if (!feed.opened) {
        if (feed.delivered == 0) return std::nullopt;
        return Error("Unrecognized archive format");
    }
    const std::int64_t end = feed.delivered;
    const std::int64_t header = archive_read_header_position(reader);
    const std::int64_t consumed = archive_filter_bytes(reader, 0);
    if (consumed == end && header == end) return std::nullopt;
    unsigned char block[blockSize];
    if (consumed == header + static_cast<std::int64_t>(blockSize) &&
        feed.recent(header, blockSize, block) && allZero(block, blockSize)) {
        return std::nullopt;
    }
    const std::int64_t block512 = static_cast<std::int64_t>(blockSize);
    if (consumed % block512 != 0) {
        // Passing over the padding after an entry's data.
        const std::int64_t needed = block512 - consumed % block512;
        return Error("Truncated input file (needed " + std::to_string(needed) + " bytes, only " +
                     std::to_string(end - consumed) + " available)");
    }
    if (consumed == end && end % block512 == 0) return Error("Damaged tar archive");
    return Error("Truncated tar archive");
}

// At a clean end of the stream: whether the reading goes on over a longer stretch.
bool goesOnPastEnd(archive* reader, StreamFeed& feed) {
    if (!feed.onStretchEnd) return false;
    const std::optional<Error> failure = failureAtEnd(reader, feed);
    return failure && feed.onStretchEnd(*failure);
}

la_ssize_t feedChunk(archive* reader, void* data, const void** buffer) {
    auto* feed = static_cast<StreamFeed*>(data);
    size_t slot = feed->newest;
    if (feed->chunkLength[slot] == feed->chunks[slot].size()) {
        slot = (slot + 1) % StreamFeed::kept;
        feed->chunkStart[slot] = feed->delivered;
        feed->chunkLength[slot] = 0;
    }
    RawBuffer& chunk = feed->chunks[slot];
    const size_t begin = feed->chunkLength[slot];
    size_t filled = begin;
    while (filled < chunk.size()) {
        auto [count, error] = feed->stream->read(chunk.data() + filled, chunk.size() - filled);
        if (error) {
            if (filled > begin) break;
            if (feed->stream->grow()) continue;
            feed->sawEnd = true;
            feed->error = error;
            archive_set_error(reader, EIO, "%s", error.text().c_str());
            return -1;
        }
        if (count == 0) {
            if (filled > begin) break;
            if (goesOnPastEnd(reader, *feed)) continue;
            feed->sawEnd = true;
            break;
        }
        filled += count;
    }
    feed->newest = slot;
    feed->chunkLength[slot] = filled;
    feed->delivered += static_cast<std::int64_t>(filled - begin);
    *buffer = chunk.data() + begin;
    return static_cast<la_ssize_t>(filled - begin);
}

Error readerError(archive* reader, const StreamFeed& feed) {
    // A decompression failure surfaces through the reader in its own words; ours is clearer.
    if (feed.error) return feed.error;
    const char* text = archive_error_string(reader);
    return Error(text != nullptr ? text : "tar: read failure");
}

// A numeric header field: octal digits, or base-256 when the first byte's top bit is set.
std::optional<std::uint64_t> headerNumber(const unsigned char* field, size_t length) {
    std::uint64_t value = 0;
    if ((field[0] & 0x80) != 0) {
        for (size_t i = 1; i < length; ++i) {
            if (value >> 55 != 0) return std::nullopt;
            value = (value << 8) | field[i];
        }
        return value;
    }
    size_t i = 0;
    while (i < length && (field[i] == ' ' || field[i] == '\0')) ++i;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value >> 60 != 0) return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

bool checksumMatches(const unsigned char* header) {
    const std::optional<std::uint64_t> recorded = headerNumber(header + 148, 8);
    if (!recorded) return false;
    std::uint64_t sum = 0;
    std::int64_t signedSum = 0;  // some old writers summed signed bytes
    for (size_t i = 0; i < blockSize; ++i) {
        const unsigned char byte = i >= 148 && i < 156 ? ' ' : header[i];
        sum += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return *recorded == sum || static_cast<std::int64_t>(*recorded) == signedSum;
}

// The type flag of the header that describes the entry just read: the walk starts where
// the reader began the entry and passes over the headers that the reader applies itself
// (extended headers, long names). Nothing when those bytes are no longer kept or do not
// look like headers.
std::optional<char> rawTypeFlag(archive* reader, const StreamFeed& feed) {
    std::int64_t position = archive_read_header_position(reader);
    for (int headers = 0; headers < 64; ++headers) {
        unsigned char header[blockSize];
        if (position < 0 || !feed.recent(position, blockSize, header)) return std::nullopt;
        if (!checksumMatches(header)) return std::nullopt;
        const char flag = static_cast<char>(header[156]);
        if (flag != 'x' && flag != 'g' && flag != 'X' && flag != 'L' && flag != 'K' &&
            flag != 'A') {
            return flag;
        }
        const std::optional<std::uint64_t> size = headerNumber(header + 124, 12);
        if (!size || *size > (std::uint64_t{1} << 40)) return std::nullopt;
        position +=
            static_cast<std::int64_t>(blockSize + (*size + blockSize - 1) / blockSize * blockSize);
    }
    return std::nullopt;
}

// The entry's type as a tar type flag: the header's own flag where it can be read back,
// else what the reader's description of the entry implies.
char typeFlag(archive* reader, const StreamFeed& feed, archive_entry* entry) {
    if (const std::optional<char> raw = rawTypeFlag(reader, feed)) {
        // An old-style entry: a directory when its name ends in "/", else a regular file.
        if (*raw == '\0') return archive_entry_filetype(entry) == AE_IFDIR ? '5' : '0';
        // An old GNU sparse file is a regular file whose holes are not stored.
        if (*raw == 'S' && archive_entry_filetype(entry) == AE_IFREG) return '0';
        return *raw;
    }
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

struct DataBlock {
    const void* data = nullptr;
    size_t count = 0;
    la_int64_t offset = 0;
};

// Hands each block of the entry's data, at its offset in the file, to use; stops at the
// first failure, the reader's or use's. While it reads, the feed knows it is inside data.
template <typename Use>
Error forEachDataBlock(archive* reader, StreamFeed& feed, Use use) {
    feed.inData = true;
    while (true) {
        DataBlock block;
        const int result =
            archive_read_data_block(reader, &block.data, &block.count, &block.offset);
        if (result == ARCHIVE_EOF) break;
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
            feed.inData = false;
            return readerError(reader, feed);
        }
        if (Error failure = use(block)) {
            feed.inData = false;
            return failure;
        }
    }
    feed.inData = false;
    return Error();
}

Error writeRegularFile(archive* reader, StreamFeed& feed, archive_entry* entry,
                       const std::string& target) {
    int createFailure = 0;
    auto [fd, openError] = createReplacing(
        target, static_cast<unsigned>(archive_entry_perm(entry)) & 0777u, &createFailure);
    if (openError) {
        feed.localFailure = isLocalWriteFailure(createFailure);
        return openError;
    }
    // The entry's data comes in blocks at their offsets: what lies between them is a hole,
    // skipped over rather than written, so a sparse entry stays sparse.
    const std::int64_t size = archive_entry_size(entry);
    std::int64_t end = 0;
    const int out = fd.get();  // a structured binding, which clang 14 cannot capture
    Error failure = forEachDataBlock(reader, feed, [&](const DataBlock& block) {
        if (block.count == 0) return Error();
        // An offset no file can have is the archive's fault, not the file system's.
        if (lseek(out, static_cast<off_t>(block.offset), SEEK_SET) < 0) {
            return systemError("seek", target, errno);
        }
        if (int written = writeAll(out, block.data, block.count)) {
            feed.localFailure = true;
            return systemError("write", target, written);
        }
        end = std::max<std::int64_t>(end, block.offset + static_cast<std::int64_t>(block.count));
        return Error();
    });
    if (failure) return failure;
    // A hole at the end still counts towards the file's length.
    if (size > end && ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
        feed.localFailure = isLocalWriteFailure(errno);
        return systemError("write", target, errno);
    }
    return Error();
}

// Reads past what is left of the entry's data, so that an entry cut short fails as one
// whose data is written would.
Error passOverData(archive* reader, StreamFeed& feed) {
    return forEachDataBlock(reader, feed, [](const DataBlock&) { return Error(); });
}

Error createSymlink(StreamFeed& feed, archive_entry* entry, const std::string& target) {
    const char* linkText = archive_entry_symlink(entry);
    const std::string link = linkText != nullptr ? linkText : "";
    if (symlink(link.c_str(), target.c_str()) == 0) return Error();
    const int failure = errno;
    const Error error = systemError("symlink " + link, target, failure);
    if (isLocalWriteFailure(failure)) {
        feed.localFailure = true;
        return error;
    }
    if (runSettings().verbose) {
        printOperands({"Warning: Unable to create symlink", link, ":", error.text()});
    }
    return Error();
}

// Creates directory/relative and every missing directory above it, mode 0755.
Error createDirectories(StreamFeed& feed, const std::string& directory,
                        const std::string& relative) {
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
            feed.localFailure = isLocalWriteFailure(errno);
            return systemError("mkdir", path, errno);
        }
    }
    return Error();
}

Error unpackEntry(archive* reader, StreamFeed& feed, archive_entry* entry,
                  const std::string& directory) {
    const std::string name = entryName(entry);
    const std::optional<std::string> relative = pathBelow(name);
    // Entries that would leave the directory are passed over, their data read and dropped.
    if (!relative || passesThroughSymlink(directory, *relative)) return passOverData(reader, feed);
    const std::string target = *relative == "." ? directory : directory + "/" + *relative;

    const char type = typeFlag(reader, feed, entry);
    switch (type) {
        case '0':
            return writeRegularFile(reader, feed, entry, target);
        case '2':
            if (Error error = createSymlink(feed, entry, target)) return error;
            return passOverData(reader, feed);
        case '5': {
            struct stat info {};
            if (lstat(target.c_str(), &info) != 0) {
                if (Error error = createDirectories(feed, directory, *relative)) return error;
            }
            return passOverData(reader, feed);
        }
        default:
            return Error(std::string("Unknown tar header type ") + type + " in " + name);
    }
}

// After an end marker at the very start: whether the rest of the stream is zeros too, so
// that the content is nothing but an end marker. Anything else is no empty archive.
Error onlyZerosFollow(StreamFeed& feed) {
    RawBuffer bytes(chunkSize);
    for (std::int64_t offset = 0; offset < feed.delivered;) {
        const size_t size = static_cast<size_t>(
            std::min<std::int64_t>(feed.delivered - offset, static_cast<std::int64_t>(chunkSize)));
        if (!feed.recent(offset, size, bytes.data()) || !allZero(bytes.data(), size)) {
            return Error("Data follows the end-of-archive marker");
        }
        offset += static_cast<std::int64_t>(size);
    }
    while (true) {
        auto [count, error] = feed.stream->read(bytes.data(), bytes.size());
        if (error && feed.stream->grow()) continue;
        if (error) {
            feed.sawEnd = true;
            return error;
        }
        if (count == 0) break;
        if (!allZero(bytes.data(), count)) return Error("Data follows the end-of-archive marker");
    }
    feed.sawEnd = true;
    return Error();
}

Error unpackArchive(archive* reader, StreamFeed& feed, const std::string& directory) {
    archive_read_support_format_tar(reader);
    archive_read_support_format_empty(reader);
    if (archive_read_open(reader, &feed, nullptr, feedChunk, nullptr) != ARCHIVE_OK) {
        return readerError(reader, feed);
    }
    feed.opened = true;
    for (bool first = true;; first = false) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader, &entry);
        // After a failed read the reader takes the stream for an empty one, so an end
        // reached that way is the decompression failure.
        if (result == ARCHIVE_EOF) {
            if (feed.error || !first || archive_read_header_position(reader) != 0) {
                return feed.error;
            }
            return onlyZerosFollow(feed);
        }
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return readerError(reader, feed);
        if (Error error = unpackEntry(reader, feed, entry, directory)) return error;
    }
}

}  // namespace

TarOutcome extractTar(const std::string& directory, GzipStream& stream,
                      StretchEndHandler onStretchEnd) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return {Error("tar: cannot start the reader")};
    StreamFeed feed(stream);
    feed.onStretchEnd = std::move(onStretchEnd);
    Error error = unpackArchive(reader.get(), feed, directory);
    return {std::move(error), feed.localFailure, feed.sawEnd};
}

}  // namespace divuruv
