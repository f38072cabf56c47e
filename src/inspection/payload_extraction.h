#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace divuruv {

// Takes an installer apart into directory: the stub as "LinuxInstaller", then every
// payload that decompresses. A payload that cannot be extracted is passed over; a write
// that the local file system refuses (full, over a limit, failing) ends the extraction
// with its error.
Error extract(const std::string& installerPath, const std::string& directory);

// Writes the first stubLength bytes of the open installer as "LinuxInstaller" (0755).
Error extractSelf(int fd, std::int64_t stubLength, const std::string& directory);

// Whether some line of the file contains "proxy_host=".
bool isManifestFile(const std::string& path);

}  // namespace divuruv
