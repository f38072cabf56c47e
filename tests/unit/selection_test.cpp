#include "repository/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "common/run_settings.h"

namespace divuruv {
namespace {

using Names = std::vector<std::string>;

class Selection : public ::testing::Test {
protected:
    void SetUp() override { runSettings() = RunSettings(); }
    void TearDown() override { runSettings() = RunSettings(); }
};

TEST_F(Selection, VerifyProductAcceptsReleaseWordsInAnyCase) {
    struct Case {
        std::string value;
        std::string productId;
    };
    const Case cases[] = {
        {"ru8", "ORV11.7RU8"},     {"11.7ru8", "ORV11.7RU8"},    {"orvl11.7ru8", "ORV11.7RU8"},
        {"ktr1.3", "ORV11.7RU8"},  {"ORV11.7RU8", "ORV11.7RU8"}, {"Ru4", "ORV11.7RU4"},
        {"ktr1.0", "ORV11.7RU4"},  {"11.7RU5", "ORV11.7RU5"},    {"orv11.7ru6", "ORV11.7RU6"},
        {"KTR1.2", "ORV11.7RU6"},  {"RU7", "UNKNOWN"},           {"11.7RU9", "UNKNOWN"},
        {"ORV11.7RU7", "UNKNOWN"}, {" RU8", "UNKNOWN"},          {"RU8 ", "UNKNOWN"},
        {"", "UNKNOWN"},           {"KTR/1.3", "UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_EQ(verifyProduct(c.value), c.productId) << c.value;
}

TEST_F(Selection, ProductSubPaths) {
    EXPECT_EQ(productSubPath("ORV11.7RU4"), "/KTR/1.0");
    EXPECT_EQ(productSubPath("ORV11.7RU5"), "/KTR/1.1");
    EXPECT_EQ(productSubPath("ORV11.7RU6"), "/KTR/1.2");
    EXPECT_EQ(productSubPath("ORV11.7RU8"), "/KTR/1.3");
    EXPECT_EQ(productSubPath("UNKNOWN"), "");
}

TEST_F(Selection, VerifyPlatformBuildsTheList) {
    struct Case {
        std::string product;
        std::string words;
        Names platforms;
        std::string error;  // empty: no error
    };
    const Case cases[] = {
        {"ORV11.7RU8", "rhel7 rhel8", {"rhel7", "rhel8"}, ""},
        {"ORV11.7RU8", "RHEL7 el7 CentOS7", {"rhel7"}, ""},
        {"ORV11.7RU8",
         "amzn2 al2023 deb9 debian10 redhat6 rocky9 suse12 SLE15",
         {"amazonlinux2", "amazonlinux2023", "debian9", "debian10", "rhel6", "rhel9", "sles12",
          "sles15"},
         ""},
        {"ORV11.7RU8",
         "ub16 UB18 ubuntu20 ub22 rocky8",
         {"ubuntu16", "ubuntu18", "ubuntu20", "ubuntu22", "rhel8"},
         ""},
        {"ORV11.7RU8", "all", {"all"}, ""},
        {"ORV11.7RU8", "ALL", {"all"}, ""},
        {"ORV11.7RU8", "rhel7 all", {"all"}, ""},
        {"ORV11.7RU8", "all rhel7", {"all", "rhel7"}, ""},
        {"ORV11.7RU8", "rhel7 all rhel8", {"all", "rhel8"}, ""},
        {"ORV11.7RU8", "all all", {"all"}, ""},
        // Words are split at single blanks only: empty words are bad words.
        {"ORV11.7RU8", "rhel7  rhel8", {"rhel7", "rhel8"}, "Invalid Platform: \"\""},
        {"ORV11.7RU8", " rhel7", {"rhel7"}, "Invalid Platform: \"\""},
        {"ORV11.7RU8", "rhel7 ", {"rhel7"}, "Invalid Platform: \"\""},
        {"ORV11.7RU8", "rhel7\trhel8", {}, "Invalid Platform: \"rhel7\\trhel8\""},
        // The last bad word is the one reported; good words still count.
        {"ORV11.7RU8", "foo rhel7 bar", {"rhel7"}, "Invalid Platform: \"bar\""},
        {"ORV11.7RU8", "Foo%s", {}, "Invalid Platform: \"Foo%s\""},
        // Gates: quoted as typed, with the release.
        {"ORV11.7RU8", "ub14", {}, "Invalid Platform: \"ub14\" for ORV11.7RU8"},
        {"ORV11.7RU5", "ub14", {"ubuntu14"}, ""},
        {"ORV11.7RU4", "UBUNTU14 rhel7", {"ubuntu14", "rhel7"}, ""},
        {"ORV11.7RU6", "AL2023", {}, "Invalid Platform: \"AL2023\" for ORV11.7RU6"},
        {"ORV11.7RU8", "al2023 ub14 bogus", {"amazonlinux2023"}, "Invalid Platform: \"bogus\""},
        {"ORV11.7RU8", "bogus ub14", {}, "Invalid Platform: \"ub14\" for ORV11.7RU8"},
        // Case folding that ends in ASCII: KELVIN SIGN is a k.
        {"ORV11.7RU8", "roc\xE2\x84\xAAy8", {"rhel8"}, ""},
    };
    for (const Case& c : cases) {
        runSettings().productId = c.product;
        auto [platforms, error] = verifyPlatform(c.words);
        SCOPED_TRACE(c.product + " [" + c.words + "]");
        EXPECT_EQ(platforms, c.platforms);
        EXPECT_EQ(static_cast<bool>(error), !c.error.empty());
        EXPECT_EQ(error.text(), c.error);
    }
}

TEST_F(Selection, AppendUnique) {
    EXPECT_EQ(append_unique({}, "a"), Names({"a"}));
    EXPECT_EQ(append_unique({"a", "b"}, "c"), Names({"a", "b", "c"}));
    EXPECT_EQ(append_unique({"a", "b"}, "a"), Names({"a", "b"}));
    EXPECT_EQ(append_unique({"a"}, "A"), Names({"a", "A"}));
}

TEST_F(Selection, PlatOkFollowsSelectionAndRelease) {
    struct Case {
        std::string product;
        Names platforms;
        std::string directory;
        bool ok;
    };
    const Case cases[] = {
        {"ORV11.7RU8", {"rhel7"}, "rhel7", true},
        {"ORV11.7RU8", {"rhel7"}, "el7", false},
        {"ORV11.7RU8", {"rhel7"}, "RHEL7", false},
        {"ORV11.7RU8", {"rhel7", "rhel8"}, "rhel8", true},
        {"ORV11.7RU8", {}, "rhel7", false},
        {"ORV11.7RU8", {"all"}, "anything", true},
        {"ORV11.7RU8", {"all"}, "amazonlinux2023", true},
        {"ORV11.7RU8", {"all"}, "ubuntu14", false},
        {"ORV11.7RU8", {"all"}, "Ubuntu14", false},
        {"ORV11.7RU6", {"all"}, "ubuntu14", false},
        {"ORV11.7RU5", {"all"}, "ubuntu14", true},
        {"ORV11.7RU4", {"all"}, "ubuntu14", true},
        {"ORV11.7RU4", {"all"}, "amazonlinux2023", false},
        {"ORV11.7RU5", {"all"}, "AmazonLinux2023", false},
        {"ORV11.7RU6", {"all"}, "amazonlinux2023", false},
        {"ORV11.7RU5", {"ubuntu14"}, "ubuntu14", true},
        {"ORV11.7RU8", {"all", "rhel7"}, "sles12", true},
    };
    for (const Case& c : cases) {
        runSettings().productId = c.product;
        runSettings().platforms = c.platforms;
        EXPECT_EQ(platOk(c.directory), c.ok) << c.product << " " << c.directory;
    }
}

TEST_F(Selection, SkipArch) {
    EXPECT_TRUE(skipArch("rhel8/agent-1.0-1.aarch64.rpm"));
    EXPECT_TRUE(skipArch("rhel8/agent-1.0-1.ppc64le.rpm"));
    EXPECT_TRUE(skipArch("0123  ubuntu20/agent_1.0_arm64.deb"));
    EXPECT_FALSE(skipArch("ubuntu20/agent_1.0_ARM64.deb"));
    EXPECT_FALSE(skipArch("rhel8/agent-1.0-1.x86_64.rpm"));
    EXPECT_FALSE(skipArch("ppc6"));
}

TEST_F(Selection, IsUrlWantsAHostWithADotOrAnIpAddress) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"https://10.1.2.3/mirror", true},
        {"https://10.1.2.3/mirror/", true},
        {"https://10.1.2.3:8443/mirror", true},
        {"https://repo.example.com", true},
        {"http://user:pw@repo.example.com/x", true},
        {"ftp://mirror.local", true},
        {"https://mirror:8443/x", false},
        {"https://localhost/", false},
        {"https://[::1]:8443/", false},
        {"https://[fe80::1]/", false},
        {"http://::1/", true},  // no brackets: the port split leaves a plain IPv6 address
        {"/KTR/1.3", false},
        {"https:/10.1.2.3/x", false},
        {"mailto:repo.example.com", false},
        {"*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUrl(c.text), c.ok) << c.text;
}

TEST_F(Selection, IsUrlPrintsTheParserComplaint) {
    struct Case {
        std::string text;
        std::string line;  // empty: nothing printed
    };
    const Case cases[] = {
        {"10.1.2.3/repo", "parse \"10.1.2.3/repo\": invalid URI for request\n"},
        {"repo.example.com", "parse \"repo.example.com\": invalid URI for request\n"},
        {"://x", "parse \"://x\": missing protocol scheme\n"},
        {"https://mirror:84a3/",
         "parse \"https://mirror:84a3/\": invalid port \":84a3\" after host\n"},
        {"https://mirror:8443/x", ""},
        {"/only/a/path", ""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(IsUrl(c.text));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.text;
    }
}

TEST_F(Selection, VerifyRepoChoosesTheBaseAddress) {
    struct Case {
        std::string option;
        bool dev;
        bool verify;
        std::string address;
    };
    const Case cases[] = {
        {"", false, false, build_config::productionRepo},
        {"", false, true, build_config::verifyRepo},
        {"", true, false, build_config::devRepo},
        {"", true, true, build_config::devRepo},
        {"https://10.1.2.3/mirror/", true, true, "https://10.1.2.3/mirror/"},
    };
    for (const Case& c : cases) {
        runSettings().devRepo = c.dev;
        runSettings().verifyRepo = c.verify;
        auto [address, error] = verifyRepo(c.option);
        EXPECT_FALSE(error) << c.option;
        EXPECT_EQ(address, c.address) << c.option;
    }
    runSettings().devRepo = true;
    ::testing::internal::CaptureStdout();
    auto [address, error] = verifyRepo("https://mirror/x");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace divuruv
