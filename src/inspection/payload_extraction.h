#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace divuruv {

// Takes an installer apart into directory: the stub as "LinuxInstaller", then every
// payload that decompresses.
Error extract(const std::string& installerPath, const std::string& directory);

// Writes the first stubLength bytes of the open installer as "LinuxInstaller" (0755).
Error extractSelf(int fd, std::int64_t stubLength, const std::string& directory);

// Extracts the payload in [start, start + length) of the open installer: unpacked when it
// is a tar archive, else written as one file under its stored name or "payload.<count>".
Error extractPayload(int fd, std::int64_t start, std::int64_t length, const std::string& directory);

// Whether some line of the file contains "proxy_host=".
bool isManifestFile(const std::string& path);

}  // namespace divuruv
