/*
 * Streams tar entries into a gzip writer. Each entry is a writeHeader, then write calls until the
 * declared size is met, then finishEntry; close ends the archive. remaining_ and padding_ hold
 * what the open entry still owes. An output failure, or a header started inside an open entry, is
 * kept in error_ and returned by every later call.
 */
#include "building/tar_writer.h"

#include <string>

#include "building/tar_header.h"

namespace divuruv {

namespace {

constexpr char zeroBlock[tarBlockSize] = {};

}  // namespace

Error TarWriter::writeHeader(std::string_view name, std::int64_t size, std::int64_t mtime) {
    if (error_) return error_;
    if (entryOpen_) return error_ = Error("tar: previous entry not finished");
    if (size < 0) return Error("tar: negative size");
    std::string header = tarEntryHeader(name, size, mtime);
    if (Error failure = out_.write(header.data(), header.size())) return error_ = failure;
    remaining_ = static_cast<std::uint64_t>(size);
    // Zero fill up to the next 512-byte boundary: a size of 1000 leaves 1000 % 512 = 488, so 24
    // bytes of fill; 1024 gives (512 - 0) % 512 = 0.
    padding_ = (tarBlockSize - remaining_ % tarBlockSize) % tarBlockSize;
    entryOpen_ = true;
    return Error();
}

Error TarWriter::write(const void* data, std::size_t size) {
    if (error_) return error_;
    if (!entryOpen_ || size > remaining_) return Error("tar: write too long");
    if (Error failure = out_.write(data, size)) return error_ = failure;
    remaining_ -= size;
    return Error();
}

Error TarWriter::finishEntry() {
    if (error_) return error_;
    if (!entryOpen_) return Error();
    if (remaining_ > 0) return Error("tar: entry shorter than its header says");
    if (Error failure = out_.write(zeroBlock, static_cast<std::size_t>(padding_)))
        return error_ = failure;
    entryOpen_ = false;
    padding_ = 0;
    return Error();
}

Error TarWriter::close() {
    if (error_) return error_;
    if (entryOpen_) return Error("tar: archive closed inside an entry");
    for (int i = 0; i < 2; ++i) {
        if (Error failure = out_.write(zeroBlock, sizeof zeroBlock)) return error_ = failure;
    }
    return Error();
}

}  // namespace divuruv
