#include "repository/download_file.h"

#include <fmt/format.h>

#include "common/console.h"
#include "common/run_settings.h"
#include "common/url_mask.h"
#include "repository/transfer_queue.h"

namespace divuruv {

std::pair<Error, std::string> downloadFile(const std::string& localPath, const std::string& url) {
    if (runSettings().debug) printText(downloadingLine(url, localPath));
    TransferQueue queue({{url, localPath}});
    return queue.await(0);
}

std::string downloadingLine(const std::string& url, const std::string& localPath) {
    return fmt::format("\nDownloading {} to {} ..\n", maskPassword(url), localPath);
}

}  // namespace divuruv
