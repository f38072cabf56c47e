#pragma once

#include <functional>
#include <string>

#include "common/error.h"
#include "inspection/gzip_stream.h"

namespace divuruv {

struct TarOutcome {
    Error error;                // empty when the archive was unpacked
    bool localFailure = false;  // the error is the local file system failing to take a write
    bool sawStreamEnd = false;  // the reader met the stream's end, clean or failed
};

// Offered where the stream ends cleanly at the end of its stretch while the tar reader
// wants more, and ending there would fail the reading with the given error (an entry cut
// short, say): true when the stream was lengthened, so that the reading goes on as a
// longer attempt would. Where ending there ends the archive cleanly, it is not offered.
using StretchEndHandler = std::function<bool(const Error& wouldFailWith)>;

// Unpacks the tar archive in stream into directory: regular files with their permission
// bits, symbolic links (a failure only warned about in verbose mode) and directories
// (0755, with parents). Any other entry type fails. Entries that would land outside the
// directory, absolute or climbing above it or passing through a symbolic link inside
// it, are skipped. An empty stream or one that holds nothing but end-marker blocks
// unpacks to nothing; other bytes after a leading end marker make it no tar archive.
// A sparse entry is written with holes.
// The stream is grown (GzipStream::grow) whenever the reader wants bytes beyond a member
// cut short, never while bytes that were already decompressed remain to be handed over.
TarOutcome extractTar(const std::string& directory, GzipStream& stream,
                      StretchEndHandler onStretchEnd = {});

}  // namespace divuruv
