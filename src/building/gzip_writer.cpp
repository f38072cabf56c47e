#include "building/gzip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "common/fd_io.h"

namespace divuruv {

namespace {

constexpr std::size_t outputChunk = 64 * 1024;
// 15 bits of window, plus 16 for a gzip wrapper instead of a zlib one.
constexpr int gzipWindowBits = 15 + 16;
constexpr int defaultMemLevel = 8;
constexpr int unixOs = 3;

}  // namespace

struct GzipWriter::State {
    z_stream stream{};
    gz_header header{};
    std::vector<unsigned char> storedName;  // must outlive the header's first write
    bool initialised = false;
    bool finished = false;
};

GzipWriter::GzipWriter(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), state_(std::make_unique<State>()), out_(outputChunk) {}

GzipWriter::~GzipWriter() {
    if (state_->initialised) deflateEnd(&state_->stream);
}

Error GzipWriter::start(const std::string& storedName, std::uint32_t mtime, int level) {
    State& s = *state_;
    if (deflateInit2(&s.stream, level, Z_DEFLATED, gzipWindowBits, defaultMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return error_ = Error("gzip: cannot start the compressor for " + path_);
    s.initialised = true;
    s.storedName.assign(storedName.begin(), storedName.end());
    s.storedName.push_back(0);
    s.header.name = s.storedName.data();
    s.header.time = mtime;
    s.header.os = unixOs;
    // zlib derives the extra-flags byte from the level itself: 0 for the levels between
    // 2 and 8, which is what the member header must carry.
    s.header.xflags = 0;
    if (deflateSetHeader(&s.stream, &s.header) != Z_OK)
        return error_ = Error("gzip: cannot set the member header for " + path_);
    return Error();
}

Error GzipWriter::pump(int flush) {
    z_stream& stream = state_->stream;
    for (;;) {
        stream.next_out = out_.data();
        stream.avail_out = static_cast<uInt>(out_.size());
        int result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR)
            return error_ = Error("gzip: compression failed for " + path_);
        std::size_t produced = out_.size() - stream.avail_out;
        if (produced > 0) {
            if (int failure = writeAll(fd_, out_.data(), produced))
                return error_ = systemError("write", path_, failure);
        }
        if (flush == Z_FINISH) {
            if (result == Z_STREAM_END) return Error();
        } else if (stream.avail_in == 0 && stream.avail_out != 0) {
            return Error();
        }
    }
}

Error GzipWriter::write(const void* data, std::size_t size) {
    if (error_) return error_;
    if (!state_->initialised || state_->finished) return error_ = Error("gzip: not open");
    z_stream& stream = state_->stream;
    const auto* next = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // avail_in is 32 bits wide; feed very large writes in slices.
        std::size_t slice = std::min<std::size_t>(size, 1u << 30);
        stream.next_in = const_cast<unsigned char*>(next);
        stream.avail_in = static_cast<uInt>(slice);
        if (Error failure = pump(Z_NO_FLUSH)) return failure;
        next += slice;
        size -= slice;
    }
    return Error();
}

Error GzipWriter::finish() {
    if (error_) return error_;
    if (!state_->initialised || state_->finished) return Error();
    state_->finished = true;
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    return pump(Z_FINISH);
}

}  // namespace divuruv
