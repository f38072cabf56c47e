#pragma once

#include <string>

namespace divuruv {

// The reason phrase of an HTTP status ("Not Found"), or "" for one without.
std::string statusText(long status);

}  // namespace divuruv
