#include "divuruv/command_driver.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "building/repackaged_installer.h"
#include "building/unmanaged_installer.h"
#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/run_settings.h"
#include "common/url_mask.h"
#include "divuruv/interrupt_watcher.h"
#include "divuruv/option_parser.h"
#include "divuruv/option_table.h"
#include "divuruv/startup_summary.h"
#include "divuruv/usage_text.h"
#include "divuruv/verify_command.h"
#include "divuruv/working_dirs.h"
#include "inspection/extract_command.h"
#include "repository/catalogue_list.h"
#include "repository/selection.h"
#include "repository/transfer_knobs.h"

namespace divuruv {

int run(int argc, char** argv) {
    blockInterruptSignals();
    RunSettings& settings = runSettings();

    OptionParser parser;
    CommandLineOptions options;
    registerOptions(parser, options);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::vector<std::string> positional = parseOrExit(parser, arguments, usage);

    settings.debug = options.debug;
    settings.verbose = options.verbose || options.debug;
    settings.quiet = options.quiet;

    if (options.version) {
        printOperands({"Version: ", programVersion});
        endProcess(0);
    }
    if (positional.empty()) {
        usage();
        endProcess(0);
    }

    CommandChoice command =
        verifyCommand(positional[0], positional.size() > 1 ? positional[1] : std::string());
    if (command.error) printErrorAndExit(command.error);
    settings.commandName = command.name;
    settings.commandMode = command.mode;

    if (settings.needRepo) {
        auto [repoUrl, error] = verifyRepo(options.repoUrl);
        if (error) printErrorAndExit(Error("Invalid Repo URL: " + maskPassword(options.repoUrl)));
        settings.repoUrl = repoUrl;
        auto [transfers, transfersError] = readTransferSettings(std::getenv);
        if (transfersError) printErrorAndExit(transfersError);
        settings.transfers = transfers;
        auto [cache, cacheError] = readCacheSettings(std::getenv);
        if (cacheError) printErrorAndExit(cacheError);
        settings.cache = cache;
    }
    if (settings.needProduct) {
        settings.productId = verifyProduct(options.product);
        if (settings.productId == "UNKNOWN") {
            printErrorAndExit(Error("Unknown product: " + options.product));
        }
        settings.repoUrl += productSubPath(settings.productId);
    }
    if (settings.needPlatform) {
        if (options.platform.empty()) {
            usage();
            printErrorAndExit(Error("Please provide a platform"));
        }
        auto [platforms, error] = verifyPlatform(options.platform);
        settings.platforms = platforms;
        if (error) printErrorAndExit(error);
    }

    auto [tempDir, tempDirError] = getTempDir(options.outdir);
    if (tempDirError) {
        printText(tempDirError.text());
        printErrorAndExit(Error("Failure creating temp dir under " + settings.outDir));
    }
    settings.tempDir = tempDir;

    startInterruptWatcher();
    if (!settings.quiet) printText(startupSummary(settings));

    switch (settings.commandMode) {
        case CommandMode::list:
            list(true);
            break;
        case CommandMode::download:
            unmanaged();
            break;
        case CommandMode::repackage:
            repackage(settings.installerPath);
            break;
        case CommandMode::extract:
            runExtractCommand(settings.installerPath, settings.tempDir);
            break;
    }

    endNormally();
}

}  // namespace divuruv
