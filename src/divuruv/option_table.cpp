/*
 * Binds each command-line option to where its value lands. The two repository switches write into
 * the run settings, and the rest write into the caller's CommandLineOptions. product defaults to
 * one fixed release, and the other text options default to empty.
 */
#include "divuruv/option_table.h"

#include "common/run_settings.h"

namespace divuruv {

void registerOptions(OptionParser& parser, CommandLineOptions& options) {
    // These two switches write through the reference runSettings returns, so their values never
    // appear in options.
    RunSettings& settings = runSettings();
    parser.addSwitch("devrepo", &settings.devRepo, "Use Dev Repo");
    parser.addSwitch("verifyrepo", &settings.verifyRepo, "Use Verify Repo");
    parser.addSwitch("version", &options.version, "print version and exit");
    parser.addSwitch("verbose", &options.verbose, "Enable verbose output");
    parser.addSwitch("debug", &options.debug, "Enable debugging output");
    parser.addSwitch("quiet", &options.quiet, "Suppress non-error messages");
    parser.addText("repo_url", &options.repoUrl, "", "Linux Repo URL");
    parser.addText("product", &options.product, "ORV11.7RU8", "Desired product");
    parser.addText("platform", &options.platform, "", "Desired platform(s)");
    parser.addText("outdir", &options.outdir, "", "Where to put the packages");
}

}  // namespace divuruv
