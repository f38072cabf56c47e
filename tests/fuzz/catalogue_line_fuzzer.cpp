// Catalogue lines as a mutated latest.txt delivers them: read by the line reader, trimmed,
// and judged by the catalogue rules, with the package name and version taken from every
// qualifying file name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fd_io.h"
#include "common/temp_file_names.h"
#include "fuzz_support.h"
#include "repository/catalogue_line.h"
#include "repository/line_reader.h"

using namespace divuruv;
using divuruv::fuzz::check;

namespace {

// Only ASCII digits count.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Four dot-joined runs of digits, nothing else.
bool isVersion(const std::string& version) {
    int runs = 0;
    std::size_t pos = 0;
    while (pos < version.size()) {
        const std::size_t start = pos;
        while (pos < version.size() && isDigit(version[pos])) ++pos;
        if (pos == start) return false;
        ++runs;
        if (pos < version.size() && (version[pos++] != '.' || pos == version.size())) return false;
    }
    return runs == 4;
}

// Any qualifying file name must yield a name of lowercase letters, hyphens and underscores that is
// its prefix and does not end in a hyphen or underscore. An empty name passes the character and
// end checks.
void checkName(const std::string& filename) {
    const std::string name = packageName(filename);
    check(filename.starts_with(name), "package name is a prefix of the file name");
    for (char c : name) check((c >= 'a' && c <= 'z') || c == '-' || c == '_', "name characters");
    check(name.empty() || (name.back() != '-' && name.back() != '_'), "name end");

    const std::string version = packageVersion(filename);
    check(version.empty() || isVersion(version), "version form");
    // An empty version passes this check trivially, since find of an empty string matches at
    // position 0.
    check(filename.find(version) != std::string::npos, "version taken from the file name");
}

// The trimming checks hold for every line, qualifying or not; the file-name checks apply only to
// lines qualifyLine accepts.
void checkLine(std::string_view raw) {
    const std::string_view line = trimSpace(raw);
    check(trimSpace(line) == line, "trimming is idempotent");
    check(raw.find(line) != std::string_view::npos, "trimmed line lies in the raw line");
    const std::optional<CatalogueEntry> entry = qualifyLine(line);
    if (!entry) return;
    const std::string& filename = entry->filename;
    // The file is fetched to tempDir/<filename>: it must name a file right there.
    check(filename.find('/') == std::string::npos, "file name without a slash");
    check(!filename.empty() && filename != "." && filename != "..", "file name names a file");
    check(!isOwnTempFileName(filename), "file name is none of the program's own");
    check(!entry->directory.empty() && line.starts_with(entry->directory + "/"),
          "directory is the line's first element");
    check(line.ends_with(filename), "file name is the line's last element");
    checkName(filename);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

// Each line costs its length plus one for its line feed, and the last line may have none. So the
// running total may reach size plus one but never more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UniqueFd fd(fuzz::memoryFile(fuzz::asText(data, size)));
    LineReader reader(fd.get());
    std::string line;
    std::size_t total = 0;
    while (reader.next(line)) {
        check(line.find('\n') == std::string::npos, "a line holds no line feed");
        total += line.size() + 1;
        check(total <= size + 1, "lines come from the input");
        checkLine(line);
    }
    return 0;
}
