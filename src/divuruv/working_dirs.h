#pragma once

#include <string>
#include <utility>

#include "common/error.h"

namespace divuruv {

// The output directory's name when --outdir is not given.
inline constexpr const char* defaultOutDirName = "ORVLPackage";

// Reads the working directory, settles the output directory (creating it when missing)
// and creates this run's temporary directory inside it. Fills workDir, outDir,
// outDirGiven and tempDir as it goes. Returns the temporary directory and the error.
std::pair<std::string, Error> getTempDir(const std::string& outdirOption);

}  // namespace divuruv
