#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// Fetches url into localPath (created or truncated, mode 0666 before the umask),
// hashing the body as it streams; transient failures are retried. Returns the error and
// the MD5 text, in this order.
std::pair<Error, std::string> downloadFile(const std::string& localPath, const std::string& url);

struct TransferJob;

// Starts fetching these files at once. The downloadFile call for each of them, in any
// order, then takes its transfer's result instead of fetching it anew; until then the
// file is no result of the run's, and a failure of its transfer is met only there.
void fetchAhead(const std::vector<TransferJob>& jobs);

// The --debug line printed as a fetch of url to localPath begins.
std::string downloadingLine(const std::string& url, const std::string& localPath);

}  // namespace divuruv
