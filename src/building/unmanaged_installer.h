#pragma once

#include <string>
#include <vector>

namespace divuruv {

// The download command: one unmanaged installer per catalogue directory.
void unmanaged();

// Writes the generated manifest and the three empty credential files into tempDir and
// returns the customer file names in their fixed order.
std::vector<std::string> createManifestFiles();

// Creates the file (mode 0640) when it is missing, leaving an existing one as it is.
// A failure ends the process through the log exit.
void createEmptyFile(const std::string& path);

}  // namespace divuruv
