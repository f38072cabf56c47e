#pragma once

#include <string>

namespace divuruv {

// The repackage command: fresh installers that carry the given installer's customer files.
void repackage(const std::string& installerPath);

}  // namespace divuruv
