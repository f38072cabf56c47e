#pragma once

#include <string>

namespace divuruv {

// The extract command: takes the installer apart into the temporary directory, which
// is kept. A failed extraction ends the run through the fatal exit, with the temporary
// directory removed since it then holds nothing useful.
void runExtractCommand(const std::string& installerPath, const std::string& tempDir);

}  // namespace divuruv
