#pragma once

#include <string>

#include "common/run_settings.h"

namespace divuruv {

// The lines that tell what a run is about to do, each a label, one blank and the value.
std::string startupSummary(const RunSettings& settings);

}  // namespace divuruv
