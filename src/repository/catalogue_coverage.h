#pragma once

#include <string>
#include <vector>

#include "common/package.h"

namespace divuruv {

// The distributions named on --platform (the word "all" names none) that the catalogue
// holds no package for, in the order they were named.
std::vector<std::string> distributionsWithoutPackages(const std::vector<std::string>& platforms,
                                                      const Catalogue& packages);

// "no packages for rhel9 or sles15 in ORV11.7RU8 at <address>"; a selection holding "all"
// reads "any distribution".
std::string noPackagesText(const std::vector<std::string>& distributions,
                           const std::string& productId, const std::string& shownUrl);

enum class EmptyCatalogue { listed, fatal };

// Warns on standard error about each named distribution without a package. A catalogue
// with no package at all ends the run through the fatal exit when that is fatal, naming
// the whole selection instead: nothing could be built from it.
void checkCatalogueCoverage(EmptyCatalogue empty);

}  // namespace divuruv
