#include "repository/catalogue_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/run_settings.h"

namespace divuruv {
namespace {

TEST(CatalogueLine, TrimSpace) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\v\f\r\n", ""},
        {"  rhel7/x.rpm\t ", "rhel7/x.rpm"},
        {"rhel7/a b.rpm", "rhel7/a b.rpm"},
        {"\xC2\xA0rhel7/x.rpm\xE3\x80\x80", "rhel7/x.rpm"},  // no-break and ideographic space
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width is not space
        {"x\xC2", "x\xC2"},                                          // a stray lead byte stays
    };
    for (const Case& c : cases) EXPECT_EQ(trimSpace(c.input), c.expected) << c.input;
}

TEST(CatalogueLine, NameAndVersionFromFileName) {
    struct Case {
        std::string filename;
        std::string name;
        std::string version;
    };
    const Case cases[] = {
        {"orv-agent-11.7.8.100-1.el7.x86_64.rpm", "orv-agent", "11.7.8.100"},
        {"orv-agent_11.7.8.100_amd64.deb", "orv-agent", "11.7.8.100"},
        {"orv_ktr__-_1.2.3.4.rpm", "orv_ktr", "1.2.3.4"},
        {"x.rpm", "x", ""},
        {"Orv-agent-1.2.3.4.rpm", "", "1.2.3.4"},
        {"1orv-agent.rpm", "", ""},
        {"orv2-agent-1.2.3.4.rpm", "orv", "1.2.3.4"},
        {"orv-agent-11.7.8.rpm", "orv-agent", ""},
        {"--_.rpm", "", ""},
        {"orv-agent-1.2.3.x.4.5.6.7.rpm", "orv-agent", "4.5.6.7"},
        {"orv-1.2.3.4.5.6.rpm", "orv", "1.2.3.4"},
        {"orv-0012.003.4.55555.rpm", "orv", "0012.003.4.55555"},
        {"orv-1..2.3.4.5.rpm", "orv", "2.3.4.5"},
        {"orv-\xC3\xA9-1.2.3.4.rpm", "orv", "1.2.3.4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packageName(c.filename), c.name) << c.filename;
        EXPECT_EQ(packageVersion(c.filename), c.version) << c.filename;
    }
}

TEST(CatalogueLine, QualifyingLines) {
    struct Case {
        std::string productId;
        std::vector<std::string> platforms;
        std::string line;
        std::optional<std::pair<std::string, std::string>> entry;  // directory, file name
    };
    const std::vector<std::string> rhel7 = {"rhel7"};
    const std::vector<std::string> all = {"all"};
    const Case cases[] = {
        {"ORV11.7RU8", rhel7, "rhel7/sub/x.rpm", {{"rhel7", "x.rpm"}}},
        {"ORV11.7RU8", rhel7, "rhel7/x.deb", {{"rhel7", "x.deb"}}},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpmnew", {{"rhel7", "x.rpmnew"}}},
        {"ORV11.7RU8", rhel7, "rhel7/x.txt", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/xrpm", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.RPM", std::nullopt},
        {"ORV11.7RU8", rhel7, "x.rpm", std::nullopt},  // no directory element
        {"ORV11.7RU8", rhel7, "centos/x.rpm", std::nullopt},
        {"ORV11.7RU8", rhel7, "el7/x.rpm", std::nullopt},  // an alias is not the selection
        {"ORV11.7RU8", all, "el7/x.rpm", {{"el7", "x.rpm"}}},
        {"ORV11.7RU8", all, "RHEL7/x.rpm", {{"RHEL7", "x.rpm"}}},
        {"ORV11.7RU8", rhel7, "rhel7/x.aarch64.rpm", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/ppc64le/x.rpm", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.ARM64.rpm", {{"rhel7", "x.ARM64.rpm"}}},
        {"ORV11.7RU8", all, "ubuntu14/x.deb", std::nullopt},
        {"ORV11.7RU5", all, "ubuntu14/x.deb", {{"ubuntu14", "x.deb"}}},
        {"ORV11.7RU6", all, "amazonlinux2023/x.rpm", std::nullopt},
        {"ORV11.7RU8", all, "amazonlinux2023/x.rpm", {{"amazonlinux2023", "x.rpm"}}},
        // The file name must be a plain name and none of the program's own files.
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/..", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/.", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/latest.txt", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/md5.txt", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/LinuxInstaller", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/manifest", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/tavrix.xml", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/orv.qzd", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/norbek.dat", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/md5sum.txt", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/packages.tgz", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/LinuxInstaller_cust", std::nullopt},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/customer", std::nullopt},
        // Near misses are ordinary names.
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/...", {{"rhel7", "..."}}},
        {"ORV11.7RU8", rhel7, "rhel7/x.rpm/Manifest", {{"rhel7", "Manifest"}}},
        {"ORV11.7RU8", rhel7, "rhel7/LinuxInstaller.rpm", {{"rhel7", "LinuxInstaller.rpm"}}},
        {"ORV11.7RU8", rhel7, "rhel7/packages.tgz.rpm", {{"rhel7", "packages.tgz.rpm"}}},
    };
    RunSettings& settings = runSettings();
    const RunSettings saved = settings;
    for (const Case& c : cases) {
        settings.productId = c.productId;
        settings.platforms = c.platforms;
        std::optional<CatalogueEntry> entry = qualifyLine(c.line);
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.line;
        if (entry) {
            EXPECT_EQ(entry->directory, c.entry->first) << c.line;
            EXPECT_EQ(entry->filename, c.entry->second) << c.line;
        }
    }
    settings = saved;
}

}  // namespace
}  // namespace divuruv
