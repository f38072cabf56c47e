#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace divuruv {

// Accepts only a non-empty file whose first bytes are generic binary data; returns its
// absolute, lexically cleaned path and the error, in this order.
std::pair<std::string, Error> verifyLinuxInstaller(const std::string& path);

// The content type of a file's first bytes: "text" or a sniffed media type.
std::pair<std::string, Error> getFileContentType(int fd);

bool IsText(std::string_view sample);

}  // namespace divuruv
