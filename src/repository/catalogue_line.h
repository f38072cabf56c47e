#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace divuruv {

// The text without leading and trailing white space (Unicode White_Space, UTF-8).
std::string_view trimSpace(std::string_view text);

// The package name of a file name: its leading run of lower-case letters, "-" and "_",
// without the "-" and "_" that end that run. May be empty.
std::string packageName(std::string_view filename);

// The leftmost four dot-joined runs of decimal digits in a file name, or "".
std::string packageVersion(std::string_view filename);

struct CatalogueEntry {
    std::string directory;
    std::string filename;
};

// The directory and file name of a trimmed catalogue line when it qualifies for the
// catalogue: a .deb or .rpm, a known distribution directory, no excluded architecture,
// a directory selected for this release, and a plain file name that is none of the
// program's own in the temporary directory.
std::optional<CatalogueEntry> qualifyLine(std::string_view line);

}  // namespace divuruv
