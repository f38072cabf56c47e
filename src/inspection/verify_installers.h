#pragma once

#include <string>
#include <vector>

namespace divuruv {

// The verify command: checks each installer in turn (verifyInstaller) and prints
// "OK <path>" or "FAILED <path>: <reason>" for it. True when every one is sound.
bool runVerifyCommand(const std::vector<std::string>& paths);

}  // namespace divuruv
