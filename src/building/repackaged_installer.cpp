#include "building/repackaged_installer.h"

#include <string>
#include <vector>

#include "building/installer_writer.h"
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

void repackage(const std::string& installerPath) {
    const RunSettings& settings = runSettings();
    const std::string stubPath = settings.tempDir + "/" + std::string(stubFileName);
    const std::string workingCopy = settings.tempDir + "/" + std::string(installerCopyName);
    const std::string bundlePath = settings.tempDir + "/" + std::string(bundleFileName);

    printOperands({"\nCopying", baseName(installerPath), "to", workingCopy});
    // The given installer is never touched: it is unpacked from this copy.
    if (Error error = copyFile(installerPath, workingCopy).second) printErrorAndExit(error);
    auto [customerError, customerNames] = getCustomerFiles(workingCopy);
    if (customerError) printErrorAndExit(customerError);

    download();
    downloadStub(stubPath);

    printText("\nRepackaging all with " + installerPath + "...\n");
    for (const auto& [directory, packages] : catalogue()) {
        if (settings.verbose) printText("\nRepackaging " + directory + " packages with files..\n");
        std::vector<std::string> names = customerNames;
        for (const auto& [name, package] : packages) names.push_back(package->filename);
        buildInstaller(stubPath, bundlePath, names, std::string(stubFileName), directory);
    }
}

}  // namespace divuruv
