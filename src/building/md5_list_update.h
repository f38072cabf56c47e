#pragma once

#include <string>

#include "common/error.h"

namespace divuruv {

// Records "<md5> <fileName>\n" in the MD5 list at listPath: every other line is kept as it
// is, a line naming the same file is dropped, and the list is replaced as a whole (written
// beside it, flushed to disk, renamed), so a failed write never leaves it torn. The caller
// holds the output directory's lock, so concurrent runs do not lose each other's lines.
Error replaceMd5Line(const std::string& listPath, const std::string& fileName,
                     const std::string& md5);

// The same without a new line: the list no longer names fileName.
Error removeMd5Line(const std::string& listPath, const std::string& fileName);

}  // namespace divuruv
