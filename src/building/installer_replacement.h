#pragma once

#include <string>

#include "common/error.h"

namespace divuruv {

// Whether a repackaged installer may take its name: a file already there is replaced only
// when it holds the same bytes (a rebuild), since the names carry no customer and another
// file of that name is most likely another customer's installer. download's installers
// carry no customer data and replace whatever is there. Called under the output
// directory's lock.
Error checkReplacement(const std::string& installerPath, const std::string& md5);

// Notes an installer that this run named where no file stood before.
void noteNewInstaller(const std::string& installerPath);

// Removes the installers noted, and their lines in listPath, so that a run refused by
// checkReplacement leaves nothing of its own among another customer's installers.
// Called under the output directory's lock; failures are not reported.
void withdrawNewInstallers(const std::string& listPath);

}  // namespace divuruv
