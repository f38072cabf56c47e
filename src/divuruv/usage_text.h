#pragma once

#include <string>

#include "common/program_version.h"

namespace divuruv {

// The help text, ending with the online-help line.
std::string usageText();

// Writes the help text to standard output.
void usage();

}  // namespace divuruv
