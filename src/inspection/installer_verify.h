#pragma once

#include <string>

#include "common/error.h"

namespace divuruv {

// Checks an installer without unpacking it anywhere: the installer check; the gzip
// members after the stub, each with its CRC-32 and length; the tar structure of the
// bundle; every bundled file against the bundle's md5sum.txt; and, when an MD5SUMS beside
// the installer has a line for it, the whole file against that line. Returns why the
// installer fails, or no error when it is sound. Streams: memory stays flat for any size.
Error verifyInstaller(const std::string& path);

}  // namespace divuruv
