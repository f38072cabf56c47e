#pragma once

#include <string>

#include "common/error.h"

namespace divuruv {

// Takes an installer apart into directory: the stub as "LinuxInstaller", then every
// payload that decompresses.
Error extract(const std::string& installerPath, const std::string& directory);

}  // namespace divuruv
