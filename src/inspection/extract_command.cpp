/*
 * Extracts the installer into the temporary directory and reports the extraction with the
 * configured payload count; a failure ends the run through the fatal exit.
 */
#include "inspection/extract_command.h"

#include "common/fatal_exit.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "inspection/payload_extraction.h"

namespace divuruv {

void runExtractCommand(const std::string& installerPath, const std::string& tempDir) {
    if (Error error = extract(installerPath, tempDir)) printErrorAndExitDiscardingTemp(error);
    reportExtraction(tempDir, runSettings().payloadCount);
}

}  // namespace divuruv
