#include "building/repackaged_installer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "building/installer_writer.h"
#include "building/installers_ahead.h"
#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/fatal_exit.h"
#include "common/file_copy.h"
#include "common/package.h"
#include "common/path_clean.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "inspection/customer_files.h"
#include "repository/package_download.h"

namespace divuruv {

namespace {

// The customer files in the order they are bundled: as the unpacked directory listed them,
// but for a reproducible build (SOURCE_DATE_EPOCH) in their fixed order, since directory
// order differs from one file system to the next.
std::vector<std::string> bundleOrder(const std::vector<std::string>& listed) {
    if (!runSettings().sourceDateEpoch) return listed;
    std::vector<std::string> fixed;
    for (std::string_view name : customerFileNames) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) fixed.emplace_back(name);
    }
    return fixed;
}

}  // namespace

void repackage(const std::string& installerPath) {
    const RunSettings& settings = runSettings();
    const std::string stubPath = settings.tempDir + "/" + std::string(stubFileName);
    const std::string workingCopy = settings.tempDir + "/" + std::string(installerCopyName);
    const std::string bundlePath = settings.tempDir + "/" + std::string(bundleFileName);

    printOperands({"\nCopying", baseName(installerPath), "to", workingCopy});
    // The given installer is never touched: it is unpacked from this copy.
    if (Error error = copyFile(installerPath, workingCopy).second) printErrorAndExit(error);
    auto [customerError, listedNames] = getCustomerFiles(workingCopy);
    if (customerError) printErrorAndExit(customerError);
    const std::vector<std::string> customerNames = bundleOrder(listedNames);

    // Installers are written while later packages download; each is named, recorded and
    // reported below, in its place.
    const std::string stem(stubFileName);
    InstallersAhead ahead(
        stubPath, bundlePath, stem,
        [&customerNames]() -> std::optional<std::vector<std::string>> { return customerNames; });
    download([&ahead](const std::string& directory) { ahead.offer(directory); });
    downloadStub(stubPath);

    printText("\nRepackaging all with " + installerPath + "...\n");
    for (const auto& [directory, packages] : catalogue()) {
        if (settings.verbose) printText("\nRepackaging " + directory + " packages with files..\n");
        ahead.finish(directory, customerNames);
    }
}

}  // namespace divuruv
