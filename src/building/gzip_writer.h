#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace divuruv {

// Writes one gzip member to a file descriptor: a header with the file-name flag only
// (the given stored name, the given time, extra flags 0, operating system Unix), the
// deflate stream and the trailer. Errors stick: after the first, nothing more is written.
class GzipWriter {
public:
    // path only names the file in error texts.
    GzipWriter(int fd, std::string path);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    Error start(const std::string& storedName, std::uint32_t mtime, int level);
    Error write(const void* data, std::size_t size);
    // Final deflate block and trailer.
    Error finish();

private:
    struct State;
    Error pump(int flush);

    int fd_;
    std::string path_;
    std::unique_ptr<State> state_;
    std::vector<unsigned char> out_;
    Error error_;
};

}  // namespace divuruv
