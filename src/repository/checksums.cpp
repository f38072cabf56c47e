#include "repository/checksums.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "repository/download_file.h"
#include "repository/line_reader.h"
#include "repository/package_download.h"
#include "repository/selection.h"

namespace divuruv {

std::string expectedMd5(std::string_view checksumLine) {
    return std::string(checksumLine.substr(0, checksumLine.find(' ')));
}

void getListMd5() {
    std::vector<std::string>& lines = checksumLines();
    if (!lines.empty()) return;
    const RunSettings& settings = runSettings();
    const std::string localPath = settings.tempDir + "/md5.txt";
    if (Error error = downloadFile(localPath, settings.repoUrl + "/md5.txt").first) {
        printErrorAndExit(error);
    }
    int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) printErrorAndExit(Error("Error opening " + localPath));
    LineReader reader(fd);
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    ::close(fd);

    for (auto& [directory, packages] : catalogue()) {
        for (auto& [name, package] : packages) {
            for (const std::string& checksumLine : lines) {
                if (skipArch(checksumLine)) continue;
                if (checksumLine.find(package->filename) == std::string::npos) continue;
                // The last matching line wins.
                package->md5sum = expectedMd5(checksumLine);
                if (settings.debug) {
                    printText(
                        fmt::format("Found md5 for {} : {}\n", package->filename, package->md5sum));
                }
            }
            if (package->md5sum.empty()) {
                printOperands({"Warning: Unable to find MD5 for", package->filename});
            }
        }
    }
}

}  // namespace divuruv
