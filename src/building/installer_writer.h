#pragma once

#include <memory>
#include <string>
#include <vector>

#include "building/bundle_archive.h"
#include "building/md5_list.h"
#include "common/atomic_file.h"
#include "common/error.h"

namespace divuruv {

// outDir/<stem>.<directory>.<productId lower case>.<installerTimeStamp()>, with stem
// "LinuxInstaller_unmanaged" or "LinuxInstaller".
std::string installerPathFor(const std::string& stem, const std::string& directory);

// Builds one distribution's installer in a single pass: the stub, then the bundle of the
// given names (bundleInto), which goes straight after the stub into a new hidden file in
// outDir, hashed on the way, and with --debug to bundlePath too. Once whole, the file gets mode
// 0700 and its installer name (installerPathFor, read now), the "<DIRECTORY> Installer: <path>"
// line is printed and the installer is recorded in outDir/MD5SUMS, replacing a line for
// the same name. Naming and recording happen under the output directory's lock, so runs
// writing into one directory keep it consistent. Bundling failures end the run through
// the log exit, every other failure through the fatal exit; an installer that cannot be
// recorded is removed again.
void buildInstaller(const std::string& stubPath, const std::string& bundlePath,
                    const std::vector<std::string>& names, const std::string& stem,
                    const std::string& directory);

// An installer written whole under its temporary name, with its MD5; or why it could not
// be, and whether that was the bundle's failure (the log exit's) or another.
struct WrittenInstaller {
    std::unique_ptr<AtomicFile> file;
    std::string md5;
    Error error;
    bool bundleFailed = false;
};

// The first half of buildInstaller: writes the stub and the bundle (checksums from
// knownMd5 where it knows them; entryDone called as each file is in) into a new hidden
// file in outDir. Ends nothing, so that it may run on a helper thread.
WrittenInstaller writeInstaller(const std::string& stubPath, const std::string& bundlePath,
                                const std::vector<std::string>& names, const std::string& stem,
                                const std::string& directory, const KnownMd5& knownMd5,
                                const EntryDone& entryDone = {}, const std::string& listDir = "");

// Ends the run on an installer that could not be written, as buildInstaller does: the
// half-written file goes, then the log exit for a bundle's failure, else the fatal exit.
[[noreturn]] void endOnUnwrittenInstaller(WrittenInstaller& installer);

// The second half: gives the written installer mode 0700 and its name, prints its line
// and records it, as buildInstaller does.
void publishWrittenInstaller(WrittenInstaller& installer, const std::string& stem,
                             const std::string& directory);

}  // namespace divuruv
