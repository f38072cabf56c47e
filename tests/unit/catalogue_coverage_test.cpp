#include "repository/catalogue_coverage.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

Catalogue catalogueOf(const std::vector<std::string>& directories) {
    Catalogue packages;
    for (const std::string& directory : directories) {
        packages[directory]["orv-agent"] = std::make_shared<Package>();
    }
    return packages;
}

TEST(CatalogueCoverage, NamedDistributionsWithoutPackages) {
    struct Case {
        std::vector<std::string> platforms;
        std::vector<std::string> directories;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {{"rhel7", "sles15"}, {"rhel7"}, {"sles15"}},
        {{"sles15", "rhel9"}, {}, {"sles15", "rhel9"}},
        {{"rhel7"}, {"rhel7", "rhel8"}, {}},
        {{"all"}, {}, {}},                           // "all" names nothing
        {{"all", "sles15"}, {"rhel7"}, {"sles15"}},  // but a word after it does
        {{"all", "rhel7"}, {"el7"}, {"rhel7"}},      // an alias directory is another one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distributionsWithoutPackages(c.platforms, catalogueOf(c.directories)), c.missing)
            << c.platforms.size() << " " << c.directories.size();
    }
}

TEST(CatalogueCoverage, TextNamesReleaseDistributionsAndRepository) {
    const std::string at = " in ORV11.7RU8 at https://u:***@h.example/KTR/1.3";
    struct Case {
        std::vector<std::string> distributions;
        std::string text;
    };
    const Case cases[] = {
        {{"sles15"}, "no packages for sles15" + at},
        {{"sles12", "sles15"}, "no packages for sles12 or sles15" + at},
        {{"rhel9", "sles12", "sles15"}, "no packages for rhel9, sles12 or sles15" + at},
        {{"all"}, "no packages for any distribution" + at},
        {{"all", "rhel7"}, "no packages for any distribution" + at},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noPackagesText(c.distributions, "ORV11.7RU8", "https://u:***@h.example/KTR/1.3"),
                  c.text);
    }
}

}  // namespace
}  // namespace divuruv
