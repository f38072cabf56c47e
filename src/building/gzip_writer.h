#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "building/byte_sink.h"
#include "common/error.h"

namespace divuruv {

// Writes one gzip member into a sink: a header with the file-name flag only (the given
// stored name, the given time, extra flags 0, operating system Unix), the deflate stream
// and the CRC-32 and length trailer. Errors stick: after the first, nothing more is
// written.
class GzipWriter {
public:
    explicit GzipWriter(ByteSink& sink);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    Error start(const std::string& storedName, std::uint32_t mtime);
    Error write(const void* data, std::size_t size);
    // Final deflate block and trailer.
    Error finish();

private:
    struct State;
    Error runEncoder(int flush, bool last);
    Error encode(const unsigned char* data, std::size_t size);
    // Stored blocks, for bytes that do not compress.
    Error store(const unsigned char* data, std::size_t size);

    ByteSink& sink_;
    std::unique_ptr<State> state_;
    std::vector<unsigned char> out_;
    Error error_;
};

}  // namespace divuruv
