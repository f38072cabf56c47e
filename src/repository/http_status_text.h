#pragma once

#include <string>

namespace divuruv {

// The reason phrase of an HTTP error status ("Not Found"), or "" for one without.
std::string statusText(long status);

}  // namespace divuruv
