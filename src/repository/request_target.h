#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace divuruv {

// The parts of an address as an HTTP request line carries it: an absolute URL with a
// scheme, or an absolute path.
struct RequestTarget {
    std::string scheme;  // lower-cased; empty for a bare path
    std::string host;    // with any ":port" suffix, escapes decoded; empty when absent
    std::string path;    // escapes decoded
};

// Parses text as a request target. On failure the error reads
// parse "<text quoted>": <reason>.
std::pair<RequestTarget, Error> parseRequestTarget(std::string_view text);

}  // namespace divuruv
