#pragma once

#include <string>
#include <vector>

namespace divuruv {

// outDir/<stem>.<directory>.<productId lower case>.<local YYYYMMDDhhmm>, with stem
// "LinuxInstaller_unmanaged" or "LinuxInstaller".
std::string installerPathFor(const std::string& stem, const std::string& directory);

// Builds one distribution's installer in a single pass: the stub, then the bundle of the
// given names (bundlePackages), which goes to bundlePath and straight after the stub into
// a new hidden file in outDir, hashed on the way. Once whole, the file gets mode 0700 and
// its installer name (installerPathFor, read now), the "<DIRECTORY> Installer: <path>"
// line is printed and the installer is recorded in outDir/MD5SUMS, replacing a line for
// the same name. Naming and recording happen under the output directory's lock, so runs
// writing into one directory keep it consistent. Bundling failures end the run through
// the log exit, every other failure through the fatal exit; an installer that cannot be
// recorded is removed again.
void buildInstaller(const std::string& stubPath, const std::string& bundlePath,
                    const std::vector<std::string>& names, const std::string& stem,
                    const std::string& directory);

}  // namespace divuruv
