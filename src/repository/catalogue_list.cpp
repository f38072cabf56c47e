/*
 * Downloads the catalogue list into the temporary directory and streams it through a LineReader
 * into CatalogueBuilder. The builder turns each trimmed line that qualifies into a Package in the
 * shared catalogue and, when printing, writes a table for each directory. With --debug the raw
 * lines are printed first and the descriptor is rewound, so that pass must finish before the
 * builder's reader starts. A line too long for the reader ends reading with a message on standard
 * error, and the lines before it stay in the catalogue.
 */
#include "repository/catalogue_list.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/fd_io.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "repository/catalogue_line.h"
#include "repository/download_file.h"
#include "repository/line_reader.h"
#include "repository/table_text.h"

namespace divuruv {
namespace {

// The cell widths 16 and 12 match the two dashed rules printed under the header, so names and
// versions line up beneath them.
std::string listingRow(const std::string& name, const std::string& version) {
    std::string row = "\t";
    row += padRight(name, 16);
    row += "  ";
    row += padRight(version, 12);
    row += '\n';
    return row;
}

// Opens the local latest.txt; a failure ends the run.
UniqueFd openCatalogueList(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) printErrorAndExit(Error("Error opening " + path));
    return fd;
}

// The raw lines of the list for --debug, all of them before anything else is printed.
void printRawLines(int fd) {
    printText("\nlatest.txt contents: \n");
    LineReader reader(fd);
    std::string line;
    while (reader.next(line)) {
        if (!line.empty()) printText(line + "\n");
    }
    ::lseek(fd, 0, SEEK_SET);
}

// Builds the catalogue from the list's lines as they are read, and prints the listing.
class CatalogueBuilder {
public:
    // packages_ is bound to the shared catalogue and then assigned an empty Catalogue, which
    // clears that object rather than rebinding the reference. Each call to list therefore rebuilds
    // the catalogue instead of adding to what an earlier call left.
    explicit CatalogueBuilder(bool print) : print_(print), packages_(catalogue()) {
        packages_ = Catalogue();
    }

    void add(std::string_view line) {
        std::optional<CatalogueEntry> entry = qualifyLine(line);
        if (!entry) return;
        auto package = std::make_shared<Package>();
        package->name = packageName(entry->filename);
        package->version = packageVersion(entry->filename);
        package->filename = entry->filename;
        package->url_path = line;
        // The map slot is overwritten, so when several lines give the same directory and package
        // name, the last of them wins.
        packages_[entry->directory][package->name] = package;

        // The header depends only on the previous qualifying line's directory, so a directory
        // whose lines are not contiguous in the list gets a new header for each run of lines.
        if (print_ && (first_ || entry->directory != previousDirectory_)) {
            printText(fmt::format("\nPlatform: {}\n\n", entry->directory));
            printText(listingRow("Package Name", "Version"));
            printText("\t----------------  ------------\n");
        }
        first_ = false;
        previousDirectory_ = entry->directory;
        if (print_) printText(listingRow(package->name, package->version));
    }

    // packages_.empty() tests the outer map, so the closing blank line appears once at least one
    // directory got an entry.
    void finish() {
        if (print_ && !packages_.empty()) printText("\n");
    }

private:
    bool print_;
    Catalogue& packages_;
    std::string previousDirectory_;
    bool first_ = true;
};

}  // namespace

// downloadFile takes the result of a fetchAhead transfer for the same URL and path when one is
// waiting, so a download that started this ahead pays no second round trip.
void list(bool print) {
    const RunSettings& settings = runSettings();
    const std::string name(catalogueListName);
    const std::string localPath = settings.tempDir + "/" + name;
    if (Error error = downloadFile(localPath, settings.repoUrl + "/" + name).first) {
        printErrorAndExit(error);
    }
    const UniqueFd fd = openCatalogueList(localPath);
    if (settings.debug) printRawLines(fd.get());

    // Each line is used as it is read, so the list is never held in memory.
    CatalogueBuilder builder(print);
    LineReader reader(fd.get());
    std::string line;
    while (reader.next(line)) {
        if (!line.empty()) builder.add(trimSpace(line));
    }
    endIfStopped();
    if (reader.stoppedAtLongLine()) {
        printToStderr(
            fmt::format("{}: line {} is longer than {} bytes; the lines after it are not read\n",
                        name, reader.linesRead() + 1, LineReader::maxLineBytes));
    }
    builder.finish();
}

}  // namespace divuruv
