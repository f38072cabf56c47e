#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace divuruv {

// The download command: one unmanaged installer per catalogue directory.
void unmanaged();

// Writes the generated manifest and the three empty credential files into tempDir and
// returns the customer file names in their fixed order.
std::vector<std::string> createManifestFiles();

// Why createManifestFiles would end the run, and whether through the log exit.
struct ManifestFailure {
    Error error;
    bool viaLogExit = false;
};

// createManifestFiles without ending anything.
ManifestFailure writeManifestFiles();

// The customer file names in their fixed order.
std::vector<std::string> customerFileList();

// Creates the file (mode 0640) when it is missing, leaving an existing one as it is.
Error openEmptyFile(const std::string& path);

}  // namespace divuruv
