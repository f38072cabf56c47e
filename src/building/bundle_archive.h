#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace divuruv {

class ByteSink;
class TarWriter;

// Writes one gzip member holding a GNU tar of the named files, in order, to archivePath
// and, when given, the same bytes to alsoTo.
Error createArchive(const std::vector<std::string>& names, const std::string& archivePath,
                    ByteSink* alsoTo = nullptr);

// Adds the file of that name (relative names resolve against the working directory) as
// one entry, mode 0640 and owner 0 whatever the file says.
Error addToArchive(TarWriter& writer, const std::string& name);

// Builds the bundle at archivePath (and, when given, the same bytes into alsoTo) from plain
// file names in tempDir, with its own md5sum.txt last. A failure ends the process through
// the log exit.
void bundlePackages(const std::string& archivePath, const std::vector<std::string>& names,
                    ByteSink* alsoTo = nullptr);

}  // namespace divuruv
