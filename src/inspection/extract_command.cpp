#include "inspection/extract_command.h"

#include "common/fatal_exit.h"
#include "inspection/payload_extraction.h"

namespace divuruv {

void runExtractCommand(const std::string& installerPath, const std::string& tempDir) {
    if (Error error = extract(installerPath, tempDir)) printErrorAndExitDiscardingTemp(error);
}

}  // namespace divuruv
