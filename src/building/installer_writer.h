#pragma once

#include <string>

namespace divuruv {

// outDir/<stem>.<directory>.<productId lower case>.<local YYYYMMDDhhmm>, with stem
// "LinuxInstaller_unmanaged" or "LinuxInstaller".
std::string installerPathFor(const std::string& stem, const std::string& directory);

// Writes stub + bundle as the installer at installerPath (mode 0700), prints the
// "<DIRECTORY> Installer: <path>" line and records it in outDir/MD5SUMS.
// Every failure ends the run through the fatal exit.
void writeInstaller(const std::string& stubPath, const std::string& bundlePath,
                    const std::string& installerPath, const std::string& directory);

}  // namespace divuruv
