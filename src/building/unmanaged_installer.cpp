#include "building/unmanaged_installer.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>

#include "building/installer_writer.h"
#include "building/join_path.h"
#include "common/console.h"
#include "common/customer_files.h"
#include "common/fatal_exit.h"
#include "common/fd_io.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "repository/package_download.h"

namespace divuruv {

namespace {

constexpr char unmanagedSuffix[] = "_unmanaged";

// The nine lines of the generated manifest.
std::string manifestText(const std::string& productId) {
    return fmt::format(
        "product_id=VAVO\n"
        "product_version={}\n"
        "proxy_host=\n"
        "proxy_port=0\n"
        "proxy_httpsport=0\n"
        "proxy_user=\n"
        "proxy_password=\n"
        "proxy_type=DISABLED\n"
        "repo_url=\n",
        releaseVersion(productId));
}

}  // namespace

void createEmptyFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0640));
    if (!file.valid()) logExit(systemError("open", path, errno).text());
}

std::vector<std::string> createManifestFiles() {
    const RunSettings& settings = runSettings();
    std::string manifestPath = joinPath(settings.tempDir, manifestFileName);
    {
        UniqueFd manifest(
            ::open(manifestPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
        if (!manifest.valid()) printErrorAndExit(systemError("open", manifestPath, errno));
        std::string text = manifestText(settings.productId);
        // A manifest cut short by a full disk must not be packed as if it were whole.
        if (int failure = writeAll(manifest.get(), text.data(), text.size()))
            printErrorAndExit(systemError("write", manifestPath, failure));
        ::fsync(manifest.get());
    }
    for (std::size_t i = 1; i < customerFileNames.size(); ++i)
        createEmptyFile(joinPath(settings.tempDir, customerFileNames[i]));
    return {customerFileNames.begin(), customerFileNames.end()};
}

void unmanaged() {
    const RunSettings& settings = runSettings();
    std::string stubPath = joinPath(settings.tempDir, stubFileName);
    std::string bundlePath = joinPath(settings.tempDir, bundleFileName);

    download();
    downloadStub(stubPath);
    std::vector<std::string> customerFiles = createManifestFiles();

    for (const auto& [directory, packages] : catalogue()) {
        if (settings.verbose) fmt::print("\nBundling {} packages..\n", directory);
        std::vector<std::string> names = customerFiles;
        for (const auto& [name, package] : packages) names.push_back(package->filename);
        buildInstaller(stubPath, bundlePath, names, std::string(stubFileName) + unmanagedSuffix,
                       directory);
    }
}

}  // namespace divuruv
