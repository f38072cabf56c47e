#pragma once

#include <string>

namespace divuruv {

inline constexpr const char* programVersion = "1.0.2.45";

// The help text, ending with the online-help line.
std::string usageText();

// Writes the help text to standard output.
void usage();

}  // namespace divuruv
