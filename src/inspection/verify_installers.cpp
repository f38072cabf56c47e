/*
 * Runs verifyInstaller on each path in order and prints OK, or FAILED with the reason. Every
 * result is recorded through reportVerified, passed or failed. A failure makes the return value
 * false without stopping the loop.
 */
#include "inspection/verify_installers.h"

#include "common/console.h"
#include "common/run_report.h"
#include "inspection/installer_verify.h"

namespace divuruv {

bool runVerifyCommand(const std::vector<std::string>& paths) {
    bool allSound = true;
    for (const std::string& path : paths) {
        const Error failure = verifyInstaller(path);
        if (failure) {
            printText("FAILED " + path + ": " + failure.text() + "\n");
            allSound = false;
        } else {
            printText("OK " + path + "\n");
        }
        reportVerified(path, failure.text());
    }
    return allSound;
}

}  // namespace divuruv
