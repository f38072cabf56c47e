#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// MD5 text of a file, streamed; returns the text and the error, in this order. openPath,
// when given, is where the file is opened; texts name it by path.
std::pair<std::string, Error> calculataeMd5(const std::string& path,
                                            const std::string& openPath = "");

// calculataeMd5 without its debug line: md5OfFile (common/md5_stream.h).

// The repository's checksum for a catalogued file of exactly this name; the last match
// met in the catalogue decides, even when its checksum is empty.
std::string catalogueMd5(const std::string& name);

// The checksum already known for a file name, or "" when it must be computed.
using KnownMd5 = std::function<std::string(const std::string& name)>;

// Appends "<md5> <base name>\n" for each name to the MD5 list at listPath (created 0644).
// Names resolve against baseDir (pathUnder); a checksum that knownMd5 gives is taken as it
// is, any other is computed from the file.
Error createMD5SumFile(const std::vector<std::string>& names, const std::string& listPath,
                       const std::string& baseDir = "", const KnownMd5& knownMd5 = catalogueMd5);

}  // namespace divuruv
