#pragma once

#include <string>

#include "common/error.h"
#include "common/run_settings.h"

namespace divuruv {

struct CommandChoice {
    std::string name;
    CommandMode mode = CommandMode::list;
    Error error;
};

// Turns the command word into the canonical command; checks the installer argument
// (which must be empty unless the command takes an installer; verify takes any number,
// checked as it runs). Sets installerPath, for extract the need-flags and the
// temporary-directory pattern, and for verify the need-flags.
CommandChoice verifyCommand(const std::string& word, const std::string& installerArgument);

}  // namespace divuruv
