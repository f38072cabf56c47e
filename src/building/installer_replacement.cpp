/*
 * Guards installer names in repackage runs. checkReplacement compares an existing regular file's
 * MD5 with the new installer's. noteNewInstaller records installers that this run created, so that
 * withdrawNewInstallers can delete them and their list lines. The record is a process-wide static
 * vector that is emptied after each withdrawal.
 */
#include "building/installer_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "building/md5_list.h"
#include "building/md5_list_update.h"
#include "common/md5_stream.h"
#include "common/path_clean.h"
#include "common/run_settings.h"

namespace divuruv {

namespace {

// Only the main flow names installers.
std::vector<std::string>& newInstallers() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

Error checkReplacement(const std::string& installerPath, const std::string& md5) {
    // Other command modes never refuse.
    if (runSettings().commandMode != CommandMode::repackage) return Error();
    struct stat info {};
    // Nothing there, or nothing an installer could be: naming meets it as before.
    if (::lstat(installerPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Error();
    auto [earlierMd5, error] = md5OfFile(installerPath);
    if (error)
        return Error(installerPath + " already exists and cannot be compared: " + error.text());
    // An equal digest means a rebuild, and replacing the file changes nothing.
    if (earlierMd5 == md5) return Error();
    return Error(installerPath +
                 " already exists with other contents, perhaps another customer's installer; it "
                 "is left as it is: give each customer's repackage its own --outdir");
}

void noteNewInstaller(const std::string& installerPath) {
    newInstallers().push_back(installerPath);
}

void withdrawNewInstallers(const std::string& listPath) {
    for (const std::string& path : newInstallers()) {
        ::unlink(path.c_str());
        // The list line is removed by the installer's base name.
        removeMd5Line(listPath, baseName(path));
    }
    newInstallers().clear();
}

}  // namespace divuruv
