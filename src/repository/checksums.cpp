#include "repository/checksums.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/fatal_exit.h"
#include "common/fd_io.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "repository/download_file.h"
#include "repository/line_reader.h"
#include "repository/package_download.h"
#include "repository/selection.h"

namespace divuruv {

std::string expectedMd5(std::string_view checksumLine) {
    return std::string(checksumLine.substr(0, checksumLine.find(' ')));
}

namespace {

// Set once md5.txt has given at least one line: it is not fetched again.
bool checksumsLoaded = false;

// Reads the local md5.txt line by line, handing each line to use; returns the number of
// lines. A file that cannot be opened ends the run.
template <typename Use>
std::size_t readChecksumLines(const std::string& path, Use use) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) printErrorAndExit(Error("Error opening " + path));
    LineReader reader(fd.get());
    std::string line;
    while (reader.next(line)) use(line);
    endIfStopped();
    return reader.linesRead();
}

bool checksumLineMatches(const std::string& line, const Package& package) {
    return !skipArch(line) && line.find(package.filename) != std::string::npos;
}

}  // namespace

void getListMd5() {
    if (checksumsLoaded) return;
    const RunSettings& settings = runSettings();
    const std::string name(checksumListName);
    const std::string localPath = settings.tempDir + "/" + name;
    if (Error error = downloadFile(localPath, settings.repoUrl + "/" + name).first) {
        printErrorAndExit(error);
    }
    // Matched while the list streams past: every package takes the checksum of its last
    // matching line. Only the lines that name the stub are kept, for its check later.
    const std::string stubSubPath = "/misc/" + std::string(stubFileName);
    std::vector<std::string>& stubLines = checksumLines();
    const std::size_t lineCount = readChecksumLines(localPath, [&](const std::string& line) {
        if (line.find(stubSubPath) != std::string::npos) stubLines.push_back(line);
        for (auto& [directory, packages] : catalogue()) {
            for (auto& [packageName, package] : packages) {
                if (checksumLineMatches(line, *package)) package->md5sum = expectedMd5(line);
            }
        }
    });
    checksumsLoaded = lineCount > 0;

    for (auto& [directory, packages] : catalogue()) {
        for (auto& entry : packages) {
            // A named variable, not a structured binding: clang 14 cannot capture those.
            const PackagePtr& package = entry.second;
            // The debug lines come package by package, so the list is read again for each.
            if (settings.debug) {
                readChecksumLines(localPath, [&](const std::string& line) {
                    if (!checksumLineMatches(line, *package)) return;
                    printText(fmt::format("Found md5 for {} : {}\n", package->filename,
                                          expectedMd5(line)));
                });
            }
            if (package->md5sum.empty()) {
                printOperands({"Warning: Unable to find MD5 for", package->filename});
            }
        }
    }
}

}  // namespace divuruv
