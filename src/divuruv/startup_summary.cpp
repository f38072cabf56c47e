/*
 * Builds the start-up report from the run settings, one line per item. Each line is added only
 * when the chosen command or verbosity uses it.
 */
#include "divuruv/startup_summary.h"

#include "common/console.h"
#include "common/url_mask.h"

namespace divuruv {

std::string startupSummary(const RunSettings& settings) {
    std::string text;
    auto line = [&text](std::string_view label, std::string_view value) {
        text += joinOperands({label, value}) + "\n";
    };
    line("Command :   ", settings.commandName);
    if (!settings.installerPath.empty()) line("Installer : ", settings.installerPath);
    // Every command except list shows the output directory.
    if (settings.commandMode != CommandMode::list) line("Output Dir: ", settings.outDir);
    if (settings.verbose) line("Temp Dir:   ", settings.tempDir);
    // The repository URL is only ever shown after maskPassword has processed it.
    if (settings.needRepo) line("Repo URL:   ", maskPassword(settings.repoUrl));
    if (settings.needPlatform) line("Platform:   ", bracketList(settings.platforms));
    if (settings.needProduct) line("Product:    ", settings.productId);
    return text;
}

}  // namespace divuruv
