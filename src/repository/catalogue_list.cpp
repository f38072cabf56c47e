#include "repository/catalogue_list.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "repository/catalogue_line.h"
#include "repository/download_file.h"
#include "repository/line_reader.h"
#include "repository/table_text.h"

namespace divuruv {
namespace {

std::string listingRow(const std::string& name, const std::string& version) {
    std::string row = "\t";
    row += padRight(name, 16);
    row += "  ";
    row += padRight(version, 12);
    row += '\n';
    return row;
}

// The catalogue lines of a local latest.txt, trimmed, in file order.
std::vector<std::string> readCatalogueLines(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) printErrorAndExit(Error("Error opening " + path));
    const bool debug = runSettings().debug;
    if (debug) printText("\nlatest.txt contents: \n");
    std::vector<std::string> lines;
    LineReader reader(fd);
    std::string line;
    while (reader.next(line)) {
        if (line.empty()) continue;
        if (debug) printText(line + "\n");
        lines.emplace_back(trimSpace(line));
    }
    ::close(fd);
    return lines;
}

}  // namespace

void list(bool print) {
    const RunSettings& settings = runSettings();
    const std::string localPath = settings.tempDir + "/latest.txt";
    if (Error error = downloadFile(localPath, settings.repoUrl + "/latest.txt").first) {
        printErrorAndExit(error);
    }
    const std::vector<std::string> lines = readCatalogueLines(localPath);

    Catalogue& packages = catalogue();
    packages = Catalogue();
    std::string previousDirectory;
    bool first = true;
    for (const std::string& line : lines) {
        std::optional<CatalogueEntry> entry = qualifyLine(line);
        if (!entry) continue;
        auto package = std::make_shared<Package>();
        package->name = packageName(entry->filename);
        package->version = packageVersion(entry->filename);
        package->filename = entry->filename;
        package->url_path = line;
        packages[entry->directory][package->name] = package;

        if (print && (first || entry->directory != previousDirectory)) {
            printText(fmt::format("\nPlatform: {}\n\n", entry->directory));
            printText(listingRow("Package Name", "Version"));
            printText("\t----------------  ------------\n");
        }
        first = false;
        previousDirectory = entry->directory;
        if (print) printText(listingRow(package->name, package->version));
    }
    if (print && !packages.empty()) printText("\n");
}

}  // namespace divuruv
