#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// MD5 text of a file, streamed; returns the text and the error, in this order.
std::pair<std::string, Error> calculataeMd5(const std::string& path);

// Appends "<md5> <base name>\n" for each name to the MD5 list at listPath (created 0644).
Error createMD5SumFile(const std::vector<std::string>& names, const std::string& listPath);

}  // namespace divuruv
