#pragma once

#include <string>

#include "common/error.h"
#include "inspection/gzip_stream.h"

namespace divuruv {

struct TarOutcome {
    Error error;                // empty when the archive was unpacked
    bool localFailure = false;  // the error is the local file system failing to take a write
    bool sawStreamEnd = false;  // the reader met the stream's end, clean or failed
};

// Unpacks the tar archive in stream into directory: regular files with their permission
// bits, symbolic links (a failure only warned about in verbose mode) and directories
// (0755, with parents). Any other entry type fails. Entries that would land outside the
// directory, absolute or climbing above it or passing through a symbolic link inside
// it, are skipped. An empty stream or a bare end marker unpacks to nothing.
// The stream is grown (GzipStream::grow) whenever the reader wants bytes beyond a member
// cut short, never while bytes that were already decompressed remain to be handed over.
TarOutcome extractTar(const std::string& directory, GzipStream& stream);

}  // namespace divuruv
