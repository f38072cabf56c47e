#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/error.h"

namespace divuruv {

// Copies a regular file (links followed) to a new or truncated file, mode 0666 before
// the umask. Returns the bytes copied and the error.
std::pair<std::int64_t, Error> copyFile(const std::string& source, const std::string& destination);

class Md5Stream;

// Copies a regular file (links followed) to an open descriptor, from its current offset,
// passing every byte through digest as well. destinationPath only names it in error texts.
std::pair<std::int64_t, Error> copyFileHashed(const std::string& source, int destination,
                                              const std::string& destinationPath,
                                              Md5Stream& digest);

// Appends source to the end of destination, which must already exist.
Error appendToFile(const std::string& source, const std::string& destination);

}  // namespace divuruv
