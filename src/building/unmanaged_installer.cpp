/*
 * Builds the unmanaged installers. It writes a manifest and empty credential files into the
 * temporary directory, downloads the packages and the stub, and hands each catalogue directory to
 * InstallersAhead to finish. writeManifestFiles reports a failure as a value. createManifestFiles
 * turns that failure into the end of the run: through the log exit for a credential file, and
 * through printErrorAndExit for the manifest.
 */
#include "building/unmanaged_installer.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "building/installer_writer.h"
#include "building/installers_ahead.h"
#include "building/join_path.h"
#include "common/console.h"
#include "common/customer_file_names.h"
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
    // The product version is the only value filled in; the proxy and repository lines are fixed as
    // empty or disabled.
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

Error openEmptyFile(const std::string& path) {
    // O_CREAT without O_TRUNC: a missing file is created empty and an existing one keeps its
    // contents; the descriptor closes when file goes out of scope.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0640));
    if (!file.valid()) return systemError("open", path, errno);
    return Error();
}

std::vector<std::string> customerFileList() {
    return {customerFileNames.begin(), customerFileNames.end()};
}

ManifestFailure writeManifestFiles() {
    const RunSettings& settings = runSettings();
    std::string manifestPath = joinPath(settings.tempDir, manifestFileName);
    {
        UniqueFd manifest(
            ::open(manifestPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
        if (!manifest.valid()) return {systemError("open", manifestPath, errno), false};
        std::string text = manifestText(settings.productId);
        // A manifest cut short by a full disk must not be packed as if it were whole.
        if (int failure = writeAll(manifest.get(), text.data(), text.size()))
            return {systemError("write", manifestPath, failure), false};
        ::fsync(manifest.get());
    }
    // Index 0 is the manifest, already written above, so only the three credential files are
    // created from index 1 on.
    for (std::size_t i = 1; i < customerFileNames.size(); ++i) {
        if (Error failure = openEmptyFile(joinPath(settings.tempDir, customerFileNames[i])))
            return {failure, true};
    }
    return {};
}

std::vector<std::string> createManifestFiles() {
    ManifestFailure failure = writeManifestFiles();
    // logExit does not return, so a credential-file failure ends there and leaves the temporary
    // directory for inspection; a manifest failure reaches printErrorAndExit and its clean-up.
    if (failure.error && failure.viaLogExit) logExit(failure.error.text());
    if (failure.error) printErrorAndExit(failure.error);
    return customerFileList();
}

void unmanaged() {
    const RunSettings& settings = runSettings();
    std::string stubPath = joinPath(settings.tempDir, stubFileName);
    std::string bundlePath = joinPath(settings.tempDir, bundleFileName);
    const std::string stem = std::string(stubFileName) + unmanagedSuffix;

    // Installers are written while later packages download; each is named, recorded and
    // reported below, in its place.
    InstallersAhead ahead(stubPath, bundlePath, stem,
                          []() -> std::optional<std::vector<std::string>> {
                              // Here a failure only yields no list; the run is not ended from
                              // inside this callback.
                              if (writeManifestFiles().error) return std::nullopt;
                              return customerFileList();
                          });
    download([&ahead](const std::string& directory) { ahead.offer(directory); });
    downloadStub(stubPath);
    std::vector<std::string> customerFiles =
        ahead.customerFiles().empty() ? createManifestFiles() : ahead.customerFiles();

    for (const auto& [directory, packages] : catalogue()) {
        if (settings.verbose) printText("\nBundling " + directory + " packages..\n");
        ahead.finish(directory, customerFiles);
    }
}

}  // namespace divuruv
