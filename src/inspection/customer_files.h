#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// Unpacks the installer into tempDir/customer and copies the customer files found there
// up into tempDir (the manifest's release line rewritten). Returns the error and the
// names copied, in this order.
std::pair<Error, std::vector<std::string>> getCustomerFiles(const std::string& installerPath);

}  // namespace divuruv
