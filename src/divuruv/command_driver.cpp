#include "divuruv/command_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "building/build_time.h"
#include "building/repackaged_installer.h"
#include "building/unmanaged_installer.h"
#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/md5_list_lock.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "common/temp_dir_mark.h"
#include "common/url_mask.h"
#include "divuruv/interrupt_watcher.h"
#include "divuruv/option_parser.h"
#include "divuruv/option_table.h"
#include "divuruv/startup_summary.h"
#include "divuruv/usage_text.h"
#include "divuruv/verify_command.h"
#include "divuruv/working_dirs.h"
#include "inspection/extract_command.h"
#include "repository/catalogue_coverage.h"
#include "inspection/verify_installers.h"
#include "repository/catalogue_list.h"
#include "repository/selection.h"
#include "repository/transfer_knobs.h"

namespace divuruv {
namespace {

// verify checks the installers named after the command word; it makes no directory and
// prints nothing but its result lines.
[[noreturn]] void verifyAndEnd(const std::vector<std::string>& positional) {
    if (positional.size() < 2) {
        printErrorAndExit(Error("No installer to verify\nRun -help to see usage"));
    }
    startInterruptWatcher();
    const bool allSound = runVerifyCommand({positional.begin() + 1, positional.end()});
    endNormally(allSound ? 0 : 1);
}

}  // namespace

namespace {

mode_t readCreationMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

int run(int argc, char** argv) {
    blockInterruptSignals();
    ignoreBrokenPipeSignal();
    RunSettings& settings = runSettings();
    settings.creationMask = readCreationMask();
    settings.reportPath = reportPathFromEnvironment(
        [](const char* name) -> const char* { return std::getenv(name); });
    discardEarlierReport(settings.reportPath);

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
    if (settings.commandMode == CommandMode::verify) verifyAndEnd(positional);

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
        const std::string productId = verifyProduct(options.product);
        if (productId == "UNKNOWN") printErrorAndExit(Error("Unknown product: " + options.product));
        settings.productId = productId;
        settings.repoUrl += productSubPath(settings.productId);
    }
    if (settings.needPlatform) {
        if (options.platform.empty()) {
            usage();
            printErrorAndExit(Error("Please provide a platform"));
        }
        auto [platforms, error] = verifyPlatform(options.platform);
        if (error) printErrorAndExit(error);
        settings.platforms = platforms;
    }

    if (settings.commandMode == CommandMode::download ||
        settings.commandMode == CommandMode::repackage) {
        auto [epoch, epochError] = readSourceDateEpoch(std::getenv);
        if (epochError) printErrorAndExit(epochError);
        settings.sourceDateEpoch = epoch;
    }

    auto [tempDir, tempDirError] = getTempDir(options.outdir);
    if (tempDirError) {
        printText(tempDirError.text());
        printErrorAndExit(Error("Failure creating temp dir under " + settings.outDir));
    }
    settings.tempDir = tempDir;
    // A directory kept on purpose (extract, --debug) is never marked for removal.
    const bool removesTempDir = !settings.debug && settings.commandMode != CommandMode::extract;
    if (removesTempDir) markTempDirLive(settings.tempDir);

    startInterruptWatcher();
    if (!settings.quiet) printText(startupSummary(settings));
    if (settings.commandMode != CommandMode::extract) removeDeadTempDirs();
    if (settings.commandMode == CommandMode::download ||
        settings.commandMode == CommandMode::repackage) {
        if (Error error = probeMd5ListLock(md5ListPath(settings.outDir))) printErrorAndExit(error);
    }

    switch (settings.commandMode) {
        case CommandMode::list:
            list(true);
            checkCatalogueCoverage(EmptyCatalogue::listed);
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
        case CommandMode::verify:
            break;  // ended above
    }

    endNormally();
}

}  // namespace divuruv
