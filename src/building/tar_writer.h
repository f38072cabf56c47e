#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "building/gzip_writer.h"
#include "common/error.h"

namespace divuruv {

// Writes a GNU tar stream into a gzip member, entry by entry. The stream ends with two
// zero blocks and is not padded to a record size.
class TarWriter {
public:
    explicit TarWriter(GzipWriter& out) : out_(out) {}

    // Starts a regular-file entry of the given size; its data must follow in full.
    Error writeHeader(std::string_view name, std::int64_t size, std::int64_t mtime);
    Error write(const void* data, std::size_t size);
    // Fills the entry up to the next block boundary.
    Error finishEntry();
    // Writes the end blocks, unless a write failed or an entry was left short.
    Error close();

private:
    GzipWriter& out_;
    std::uint64_t remaining_ = 0;  // data still owed to the open entry
    std::uint64_t padding_ = 0;    // zero fill owed after it
    bool entryOpen_ = false;
    Error error_;
};

}  // namespace divuruv
