#pragma once

#include <string>

#include "divuruv/option_parser.h"

namespace divuruv {

// The values of the options that start-up reads itself; --devrepo and --verifyrepo go
// straight into the run settings.
struct CommandLineOptions {
    bool version = false;
    bool verbose = false;
    bool debug = false;
    bool quiet = false;
    std::string repoUrl;
    std::string product;
    std::string platform;
    std::string outdir;
};

// Registers the program's options, in their fixed order, with the parser.
void registerOptions(OptionParser& parser, CommandLineOptions& options);

}  // namespace divuruv
