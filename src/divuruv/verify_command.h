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
// (which must be empty unless the command takes an installer). Sets installerPath, and
// for extract the need-flags and the temporary-directory pattern.
CommandChoice verifyCommand(const std::string& word, const std::string& installerArgument);

}  // namespace divuruv
