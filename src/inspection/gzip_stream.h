#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "inspection/raw_buffer.h"

namespace divuruv {

// The decompressed bytes of one stretch of an open file that holds gzip members back to
// back, read as one stream: each member's CRC-32 and length are checked when its end is
// read, and the first member's stored file name is kept.
//
// The stretch may grow: when a member is cut short by the stretch's end, grow() asks the
// owner's growth function for a longer stretch and decompression goes on where it
// stopped, exactly as a fresh stream over the longer stretch would have gone.
class GzipStream {
public:
    // Input is read in pieces of this size.
    static constexpr std::int64_t inputChunkSize = 64 * 1024;

    // The new length of the stretch, or nothing when it cannot grow.
    using Growth = std::function<std::optional<std::int64_t>()>;

    // The stream reads only the bytes [start, start + length) of fd.
    GzipStream(int fd, std::int64_t start, std::int64_t length);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Starts (or starts again) at the beginning of the stretch and reads the first
    // member's header in full, growing the stretch where the header is cut short.
    Error open();

    // Up to size decompressed bytes: the count, 0 at the clean end of the last member,
    // or an error when no byte could be delivered. An error met after some bytes is
    // reported by the next call. Never grows the stretch by itself.
    std::pair<size_t, Error> read(unsigned char* buffer, size_t size);

    // Sets the function that grow() asks for a longer stretch.
    void setGrowth(Growth growth) { growth_ = std::move(growth); }

    // After an error from a member cut short by the stretch's end: lengthens the stretch
    // if the growth function allows, so that reading goes on. False otherwise.
    bool grow();

    // After the stream ended cleanly with the stretch: goes on over a stretch of the new
    // length, as one started over it would go on past that member's end.
    void lengthen(std::int64_t length);

    // The error of a member cut short by the end of the input.
    static Error cutShortError() { return Error("gzip: unexpected end of data"); }

    // Whether the last error came from a member cut short by the stretch's end.
    bool cutShort() const { return cutShort_; }

    // The first member's stored file name, from Latin-1 to UTF-8; empty when none.
    const std::string& name() const { return name_; }

private:
    Error fillInput();
    // Reads on until the first member's header is complete.
    Error readHeader();
    // Runs the decompressor once into the pending output; sets finished_ at the end.
    Error step();

    int fd_;
    std::int64_t start_;
    std::int64_t length_;
    std::int64_t consumed_ = 0;  // bytes of the stretch handed to the decompressor
    bool inputEnded_ = false;
    bool initialized_ = false;
    bool finished_ = false;
    bool betweenMembers_ = false;
    bool cutShort_ = false;  // the pending error is input that ended with the stretch
    z_stream zs_{};
    gz_header header_{};
    RawBuffer nameField_;
    RawBuffer input_;
    RawBuffer output_;
    size_t outputStart_ = 0;
    size_t outputEnd_ = 0;
    Error pendingError_;
    std::string name_;
    Growth growth_;
};

}  // namespace divuruv
