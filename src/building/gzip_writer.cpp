#include "building/gzip_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cmath>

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

// Writes at least this large whose bytes look random are stored as they are: the encoder
// would only spend time to find that they do not compress. The bound is in bits of
// order-0 entropy per byte; above it Huffman coding could save under a quarter percent.
constexpr std::size_t storeCandidateSize = 16 * 1024;
constexpr double storeEntropyBits = 7.98;
constexpr std::size_t storedBlockMax = 65535;
constexpr std::size_t storedHeaderSize = 5;  // BFINAL/BTYPE byte, LEN, NLEN
static_assert(outputChunk >= storedHeaderSize + storedBlockMax);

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

void putLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool looksRandom(const unsigned char* data, std::size_t size) {
    // Four tables, so that runs of one byte value do not serialise on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for (; i < size; ++i) ++counts[0][data[i]];
    double sum = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        double count = counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
        if (count > 0) sum += count * std::log2(count);
    }
    auto total = static_cast<double>(size);
    return std::log2(total) - sum / total > storeEntropyBits;
}

}  // namespace

struct GzipWriter::State {
    isal_zstream stream{};
    std::vector<unsigned char> levelBuffer;
    std::uint32_t crc = 0;
    std::uint32_t length = 0;       // modulo 2^32, as the trailer carries it
    bool pendingInEncoder = false;  // bytes given to the encoder since its last flush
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
    // A raw deflate stream: stored blocks of our own go between the encoder's blocks, so
    // header, CRC-32 and length are written here.
    s.stream.gzip_flag = IGZIP_DEFLATE;
    s.started = true;
    std::vector<unsigned char> header = memberHeader(storedName, mtime);
    return error_ = sink_.put(header.data(), header.size());
}

Error GzipWriter::runEncoder(int flush, bool last) {
    isal_zstream& stream = state_->stream;
    stream.flush = static_cast<std::uint16_t>(flush);
    stream.end_of_stream = last ? 1 : 0;
    for (;;) {
        stream.next_out = out_.data();
        stream.avail_out = static_cast<std::uint32_t>(out_.size());
        if (isal_deflate(&stream) != COMP_OK) return error_ = Error("gzip: compression failed");
        std::size_t produced = out_.size() - stream.avail_out;
        if (produced > 0) {
            if (Error failure = sink_.put(out_.data(), produced)) return error_ = failure;
        }
        if (stream.avail_out == 0) continue;  // more may be waiting
        // Output space left over means the input, and with a flush everything buffered, is
        // through.
        if (last ? stream.internal_state.state == ZSTATE_END : stream.avail_in == 0) return Error();
    }
}

Error GzipWriter::encode(const unsigned char* data, std::size_t size) {
    isal_zstream& stream = state_->stream;
    while (size > 0) {
        // avail_in is 32 bits wide; feed very large writes in slices.
        std::size_t slice = std::min<std::size_t>(size, 1u << 30);
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = static_cast<std::uint32_t>(slice);
        if (Error failure = runEncoder(NO_FLUSH, false)) return failure;
        data += slice;
        size -= slice;
    }
    state_->pendingInEncoder = true;
    return Error();
}

Error GzipWriter::store(const unsigned char* data, std::size_t size) {
    if (state_->pendingInEncoder) {
        // Ends the encoder's block on a byte boundary and drops its history, so that its
        // later blocks never refer back across the stored ones.
        if (Error failure = runEncoder(FULL_FLUSH, false)) return failure;
        state_->pendingInEncoder = false;
    }
    // The blocks and their headers are gathered in the output buffer, so that the sink
    // gets a few large writes rather than two small ones per block.
    std::size_t used = 0;
    while (size > 0) {
        auto block = static_cast<std::uint32_t>(std::min(size, storedBlockMax));
        if (used + storedHeaderSize + block > out_.size()) {
            if (Error failure = sink_.put(out_.data(), used)) return error_ = failure;
            used = 0;
        }
        unsigned char* header = out_.data() + used;
        header[0] = 0;  // not the last block, stored
        header[1] = static_cast<unsigned char>(block);
        header[2] = static_cast<unsigned char>(block >> 8);
        header[3] = static_cast<unsigned char>(~block);
        header[4] = static_cast<unsigned char>(~block >> 8);
        std::copy_n(data, block, header + storedHeaderSize);
        used += storedHeaderSize + block;
        data += block;
        size -= block;
    }
    if (used > 0) {
        if (Error failure = sink_.put(out_.data(), used)) return error_ = failure;
    }
    return Error();
}

Error GzipWriter::write(const void* data, std::size_t size) {
    if (error_) return error_;
    if (!state_->started || state_->finished) return error_ = Error("gzip: not open");
    const auto* bytes = static_cast<const unsigned char*>(data);
    state_->crc = crc32_gzip_refl(state_->crc, bytes, size);
    state_->length += static_cast<std::uint32_t>(size);
    if (size >= storeCandidateSize && looksRandom(bytes, size)) return store(bytes, size);
    return encode(bytes, size);
}

Error GzipWriter::finish() {
    if (error_) return error_;
    if (!state_->started || state_->finished) return Error();
    state_->finished = true;
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    if (Error failure = runEncoder(NO_FLUSH, true)) return failure;
    std::vector<unsigned char> trailer;
    putLittleEndian(trailer, state_->crc, 4);
    putLittleEndian(trailer, state_->length, 4);
    return error_ = sink_.put(trailer.data(), trailer.size());
}

}  // namespace divuruv
