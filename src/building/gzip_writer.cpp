#include "building/gzip_writer.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace divuruv {

namespace {

constexpr std::size_t outputChunk = 256 * 1024;
// Packages are compressed already, so deflate saves next to nothing on them and its speed
// is what a run waits for. Level 1 is the fastest level that still finds matches (level 0
// only Huffman-codes, and comes out about a fifth larger than its input on such bytes);
// level 2 gives the same size more slowly.
constexpr std::uint32_t encoderLevel = 1;
constexpr std::uint32_t encoderBufferSize = ISAL_DEF_LVL1_DEFAULT;
constexpr unsigned char unixOs = 3;
constexpr unsigned char nameFlag = 0x08;

std::vector<unsigned char> memberHeader(const std::string& storedName, std::uint32_t mtime) {
    std::vector<unsigned char> header = {0x1f, 0x8b, 8, nameFlag};
    for (int shift = 0; shift < 32; shift += 8)
        header.push_back(static_cast<unsigned char>(mtime >> shift));
    header.push_back(0);  // extra flags
    header.push_back(unixOs);
    header.insert(header.end(), storedName.begin(), storedName.end());
    header.push_back(0);
    return header;
}

}  // namespace

struct GzipWriter::State {
    isal_zstream stream{};
    std::vector<unsigned char> levelBuffer;
    bool started = false;
    bool finished = false;
};

GzipWriter::GzipWriter(ByteSink& sink)
    : sink_(sink), state_(std::make_unique<State>()), out_(outputChunk) {}

GzipWriter::~GzipWriter() = default;

Error GzipWriter::start(const std::string& storedName, std::uint32_t mtime) {
    State& s = *state_;
    isal_deflate_init(&s.stream);
    s.levelBuffer.resize(encoderBufferSize);
    s.stream.level = encoderLevel;
    s.stream.level_buf = s.levelBuffer.data();
    s.stream.level_buf_size = encoderBufferSize;
    // The header is written here, byte for byte; the encoder adds CRC-32 and length.
    s.stream.gzip_flag = IGZIP_GZIP_NO_HDR;
    s.stream.flush = NO_FLUSH;
    s.started = true;
    std::vector<unsigned char> header = memberHeader(storedName, mtime);
    return error_ = sink_.put(header.data(), header.size());
}

Error GzipWriter::deflateInto(bool last) {
    isal_zstream& stream = state_->stream;
    stream.end_of_stream = last ? 1 : 0;
    for (;;) {
        stream.next_out = out_.data();
        stream.avail_out = static_cast<std::uint32_t>(out_.size());
        if (isal_deflate(&stream) != COMP_OK) return error_ = Error("gzip: compression failed");
        std::size_t produced = out_.size() - stream.avail_out;
        if (produced > 0) {
            if (Error failure = sink_.put(out_.data(), produced)) return error_ = failure;
        }
        if (last) {
            if (stream.internal_state.state == ZSTATE_END) return Error();
        } else if (stream.avail_in == 0 && stream.avail_out != 0) {
            return Error();
        }
    }
}

Error GzipWriter::write(const void* data, std::size_t size) {
    if (error_) return error_;
    if (!state_->started || state_->finished) return error_ = Error("gzip: not open");
    isal_zstream& stream = state_->stream;
    const auto* next = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // avail_in is 32 bits wide; feed very large writes in slices.
        std::size_t slice = std::min<std::size_t>(size, 1u << 30);
        stream.next_in = const_cast<unsigned char*>(next);
        stream.avail_in = static_cast<std::uint32_t>(slice);
        if (Error failure = deflateInto(false)) return failure;
        next += slice;
        size -= slice;
    }
    return Error();
}

Error GzipWriter::finish() {
    if (error_) return error_;
    if (!state_->started || state_->finished) return Error();
    state_->finished = true;
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    return deflateInto(true);
}

}  // namespace divuruv
