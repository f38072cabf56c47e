#include "building/installer_writer.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>

#include "building/join_path.h"
#include "building/md5_list.h"
#include "common/atomic_file.h"
#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/file_copy.h"
#include "common/run_settings.h"

namespace divuruv {

namespace {

constexpr char md5ListName[] = "MD5SUMS";

std::string asciiCase(std::string text, int (*convert)(int)) {
    for (char& c : text) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    return text;
}

// Stub then bundle under a hidden temporary name, renamed into place only when whole,
// so no half-written installer ever stands under an installer's name.
Error assembleInstaller(const std::string& stubPath, const std::string& bundlePath,
                        const std::string& installerPath) {
    AtomicFile installer(installerPath);
    if (Error failure = copyFile(stubPath, installer.tempPath()).second) return failure;
    if (Error failure = appendToFile(bundlePath, installer.tempPath())) return failure;
    ::chmod(installer.tempPath().c_str(), 0700);  // result ignored
    return installer.commit();
}

}  // namespace

std::string installerPathFor(const std::string& stem, const std::string& directory) {
    const RunSettings& settings = runSettings();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &local);
    return joinPath(settings.outDir, stem) + "." + directory + "." +
           asciiCase(settings.productId, ::tolower) + "." + stamp;
}

void writeInstaller(const std::string& stubPath, const std::string& bundlePath,
                    const std::string& installerPath, const std::string& directory) {
    if (Error failure = assembleInstaller(stubPath, bundlePath, installerPath))
        printErrorAndExit(failure);

    printText(asciiCase(directory, ::toupper) + " Installer: " + installerPath + "\n");

    if (Error failure =
            createMD5SumFile({installerPath}, joinPath(runSettings().outDir, md5ListName)))
        printErrorAndExit(failure);
}

}  // namespace divuruv
