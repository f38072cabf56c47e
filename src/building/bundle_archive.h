#pragma once

#include <functional>
#include <string>
#include <vector>

#include "building/md5_list.h"
#include "common/error.h"

namespace divuruv {

class ByteSink;
class TarWriter;

// Called with each name once its entry is in the archive.
using EntryDone = std::function<void(const std::string&)>;

// Writes one gzip member holding a GNU tar of the named files, in order, to archivePath
// (unless it is empty) and, when given, the same bytes to alsoTo. Names resolve against
// baseDir (pathUnder), the last one at lastOpenPath when that is given, and are stored as
// given.
Error createArchive(const std::vector<std::string>& names, const std::string& archivePath,
                    ByteSink* alsoTo = nullptr, const std::string& baseDir = "",
                    const EntryDone& entryDone = {}, const std::string& lastOpenPath = "");

// Adds the file of that name, opened at openPath (by default the name itself, relative to
// the working directory), as one entry, mode 0640 and owner 0 whatever the file says.
Error addToArchive(TarWriter& writer, const std::string& name, const std::string& openPath = "");

// Builds the bundle at archivePath (unless it is empty; and, when given, the same bytes
// into alsoTo) from plain
// file names in tempDir, with its own md5sum.txt last (made in listDir, by default tempDir),
// whose checksums knownMd5 gives where it can. Returns the failure as the log exit words it.
Error bundleInto(const std::string& archivePath, const std::vector<std::string>& names,
                 ByteSink* alsoTo, const KnownMd5& knownMd5, const EntryDone& entryDone = {},
                 const std::string& listDir = "");

}  // namespace divuruv
