/*
 * Decompresses a byte range of an open file holding gzip members back to back, using zlib's
 * inflate with gzip header parsing. Input is read with pread into one buffer as inflate consumes
 * it. Output collects in a second buffer between outputStart_ and outputEnd_, and read() empties
 * that buffer before step() runs inflate again. open() resets the per-stream state and must come
 * before read(). grow() and lengthen() only raise the length and clear end flags, so zlib goes on
 * where it stopped.
 */
#include "inspection/gzip_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace divuruv {
namespace {

constexpr size_t chunkSize = 64 * 1024;

std::string latin1ToUtf8(const unsigned char* text) {
    std::string converted;
    // Each byte from 0x80 up becomes two UTF-8 bytes; for example, 0xE9 gives 0xC3 0xA9.
    for (; *text != 0; ++text) {
        if (*text < 0x80) {
            converted += static_cast<char>(*text);
        } else {
            converted += static_cast<char>(0xC0 | (*text >> 6));
            converted += static_cast<char>(0x80 | (*text & 0x3F));
        }
    }
    return converted;
}

Error zlibError(const z_stream& zs, const char* fallback) {
    return Error(std::string("gzip: ") + (zs.msg != nullptr ? zs.msg : fallback));
}

}  // namespace

GzipStream::GzipStream(int fd, std::int64_t start, std::int64_t length)
    : fd_(fd),
      start_(start),
      length_(length),
      nameField_(64 * 1024),
      input_(inputChunkSize),
      output_(chunkSize) {}

GzipStream::~GzipStream() {
    if (initialized_) inflateEnd(&zs_);
}

Error GzipStream::open() {
    consumed_ = 0;
    inputEnded_ = false;
    finished_ = false;
    betweenMembers_ = false;
    cutShort_ = false;
    outputStart_ = outputEnd_ = 0;
    pendingError_ = Error();
    name_.clear();
    zs_.next_in = input_.data();
    zs_.avail_in = 0;
    // The zlib state is set up once per object and only reset on later opens; the destructor frees
    // it only if this ran.
    if (!initialized_) {
        // 15 + 16: the largest window, gzip members only.
        if (inflateInit2(&zs_, 15 + 16) != Z_OK) return zlibError(zs_, "cannot start");
        initialized_ = true;
    } else if (inflateReset(&zs_) != Z_OK) {
        return zlibError(zs_, "cannot restart");
    }
    // zlib ends the name with its NUL unless it is cut at name_max.
    nameField_.data()[0] = 0;
    nameField_.data()[nameField_.size() - 1] = 0;
    header_ = gz_header{};
    header_.name = nameField_.data();
    // One byte short of the buffer, so the zeroed last byte is never overwritten and the name
    // always stays terminated.
    header_.name_max = static_cast<uInt>(nameField_.size() - 1);
    inflateGetHeader(&zs_, &header_);
    while (true) {
        Error error = readHeader();
        // A header cut short by the stretch's end is retried after growing, and because zlib keeps
        // its state, parsing resumes in the middle of the header.
        if (!error || !grow()) return error;
    }
}

Error GzipStream::readHeader() {
    while (header_.done == 0) {
        if (Error error = step()) return error;
    }
    // zlib clears header_.name when the member has no name field, which leaves name_ empty.
    if (header_.name != Z_NULL) name_ = latin1ToUtf8(nameField_.data());
    return Error();
}

bool GzipStream::grow() {
    if (!cutShort_ || !growth_) return false;
    const std::optional<std::int64_t> longer = growth_();
    // The new length must be strictly longer, or reading would stop at the same place again.
    if (!longer || *longer <= length_) return false;
    length_ = *longer;
    inputEnded_ = false;
    cutShort_ = false;
    pendingError_ = Error();
    return true;
}

void GzipStream::lengthen(std::int64_t length) {
    if (length <= length_) return;
    length_ = length;
    inputEnded_ = false;
    // betweenMembers_ is still set from the clean end, so the next step starts a new member over
    // the added bytes.
    finished_ = false;
}

Error GzipStream::fillInput() {
    const std::int64_t remaining = length_ - consumed_;
    if (remaining <= 0) {
        inputEnded_ = true;
        return Error();
    }
    const size_t wanted = static_cast<size_t>(std::min(remaining, inputChunkSize));
    ssize_t count;
    do {
        count = pread(fd_, input_.data(), wanted, static_cast<off_t>(start_ + consumed_));
    } while (count < 0 && errno == EINTR);
    if (count < 0) return Error(std::string("read: ") + std::strerror(errno));
    // The file itself ended before the stretch did.
    if (count == 0) inputEnded_ = true;
    consumed_ += count;
    zs_.next_in = input_.data();
    zs_.avail_in = static_cast<uInt>(count);
    return Error();
}

Error GzipStream::step() {
    if (zs_.avail_in == 0 && !inputEnded_) {
        if (Error error = fillInput()) return error;
    }
    if (betweenMembers_) {
        // Another member follows only when input remains; the stream ends cleanly here.
        if (zs_.avail_in == 0) {
            finished_ = true;
            return Error();
        }
        // Bytes after a member's end must form another gzip member, or the next inflate call
        // reports an error.
        if (inflateReset(&zs_) != Z_OK) return zlibError(zs_, "cannot restart");
        betweenMembers_ = false;
    }
    // read() calls step only once the buffer is drained, so both indices return to 0 and inflate
    // gets the whole buffer.
    if (outputStart_ == outputEnd_) outputStart_ = outputEnd_ = 0;
    zs_.next_out = output_.data() + outputEnd_;
    zs_.avail_out = static_cast<uInt>(output_.size() - outputEnd_);
    const int result = inflate(&zs_, Z_NO_FLUSH);
    outputEnd_ = output_.size() - zs_.avail_out;
    switch (result) {
        case Z_OK:
            return Error();
        case Z_STREAM_END:
            betweenMembers_ = true;
            return Error();
        case Z_BUF_ERROR:
            // No progress was possible with output space free: the input ran out.
            cutShort_ = consumed_ == length_;
            return cutShortError();
        case Z_NEED_DICT:
            return Error("gzip: preset dictionary required");
        default:
            return zlibError(zs_, "corrupt data");
    }
}

std::pair<size_t, Error> GzipStream::read(unsigned char* buffer, size_t size) {
    // A step can produce no output, for example while it only consumes a header, so this loops
    // until bytes arrive or the stream stops.
    while (outputStart_ == outputEnd_) {
        // The error stays pending and is returned by every call until grow() or open() clears it.
        if (pendingError_) return {0, pendingError_};
        if (finished_) return {0, Error()};
        if (Error error = step()) pendingError_ = error;
    }
    const size_t count = std::min(size, outputEnd_ - outputStart_);
    std::memcpy(buffer, output_.data() + outputStart_, count);
    outputStart_ += count;
    return {count, Error()};
}

}  // namespace divuruv
