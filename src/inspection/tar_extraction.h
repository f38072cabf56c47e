#pragma once

#include <string>

#include "common/error.h"
#include "inspection/gzip_stream.h"

namespace divuruv {

// Unpacks the tar archive in stream into directory: regular files with their permission
// bits, symbolic links (a failure only warned about in verbose mode) and directories
// (0755, with parents). Any other entry type fails. Entries that would land outside the
// directory, absolute or climbing above it or passing through a symbolic link inside
// it, are skipped. An empty stream or a bare end marker unpacks to nothing.
Error extractTar(const std::string& directory, GzipStream& stream);

}  // namespace divuruv
