#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// Unpacks the installer into tempDir/customer and copies the customer files found there
// up into tempDir (the manifest's release line rewritten). Returns the error and the
// names copied, in this order.
std::pair<Error, std::vector<std::string>> getCustomerFiles(const std::string& installerPath);

// Whether text equals one of the list's elements exactly.
bool contains(std::span<const std::string_view> list, std::string_view text);

// Copies source to destination; a file named "manifest" gets its first line that
// mentions "product_version=" replaced by the current release's line (mode 0644).
Error copyAndUpdateManifestFiles(const std::string& source, const std::string& destination);

}  // namespace divuruv
