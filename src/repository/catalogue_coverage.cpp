/*
 * Reports which requested distributions the loaded catalogue lacks. distributionsWithoutPackages
 * filters the --platform selection against the catalogue and noPackagesText words the message.
 * checkCatalogueCoverage reads the run settings, masks the repository password, treats an empty
 * catalogue as fatal when asked to, and warns once for each missing distribution.
 */
#include "repository/catalogue_coverage.h"

#include "common/console.h"
#include "common/fatal_exit.h"
#include "common/run_settings.h"
#include "common/url_mask.h"

namespace divuruv {
namespace {

constexpr const char* allWord = "all";

bool selectsAll(const std::vector<std::string>& platforms) {
    for (const std::string& platform : platforms) {
        if (platform == allWord) return true;
    }
    return false;
}

// "a", "a or b", "a, b or c".
std::string joinAlternatives(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For three names, i=1 adds ", " and i=2 adds " or ", giving "a, b or c". One name gets no
        // separator, and an empty list gives "".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::vector<std::string> distributionsWithoutPackages(const std::vector<std::string>& platforms,
                                                      const Catalogue& packages) {
    std::vector<std::string> missing;
    for (const std::string& platform : platforms) {
        // The word all is never reported, and a name given twice is reported twice.
        if (platform != allWord && packages.count(platform) == 0) missing.push_back(platform);
    }
    return missing;
}

std::string noPackagesText(const std::vector<std::string>& distributions,
                           const std::string& productId, const std::string& shownUrl) {
    const std::string which =
        selectsAll(distributions) ? "any distribution" : joinAlternatives(distributions);
    return "no packages for " + which + " in " + productId + " at " + shownUrl;
}

void checkCatalogueCoverage(EmptyCatalogue empty) {
    const RunSettings& settings = runSettings();
    // The password is masked before the URL enters any message.
    const std::string shownUrl = maskPassword(settings.repoUrl);
    // With listed, an empty catalogue is not fatal and yields one warning per named distribution
    // instead.
    if (empty == EmptyCatalogue::fatal && catalogue().empty()) {
        printErrorAndExit(Error(noPackagesText(settings.platforms, settings.productId, shownUrl)));
    }
    for (const std::string& missing :
         distributionsWithoutPackages(settings.platforms, catalogue())) {
        printToStderr(
            "divuruv: warning: " + noPackagesText({missing}, settings.productId, shownUrl) + "\n");
    }
}

}  // namespace divuruv
