#include "building/unmanaged_installer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSettings().tempDir = temp.path();
        runSettings().productId = "ORV11.7RU4";
    }
    testing::SettingsGuard guard;
    ScratchDir temp;
};

TEST_F(ManifestTest, ManifestAndEmptyCredentialFiles) {
    ::umask(0);
    std::vector<std::string> names = createManifestFiles();

    EXPECT_EQ(names, (std::vector<std::string>{"manifest", "tavrix.xml", "orv.qzd", "norbek.dat"}));
    EXPECT_EQ(testing::readFile(temp / "manifest"),
              "product_id=VAVO\n"
              "product_version=11.7RU4\n"
              "proxy_host=\n"
              "proxy_port=0\n"
              "proxy_httpsport=0\n"
              "proxy_user=\n"
              "proxy_password=\n"
              "proxy_type=DISABLED\n"
              "repo_url=\n");
    for (const std::string& name : names) EXPECT_EQ(testing::modeOf(temp / name), 0640) << name;
    EXPECT_EQ(testing::readFile(temp / "orv.qzd"), "");
}

TEST_F(ManifestTest, EmptyFileLeavesExistingDataAlone) {
    testing::writeFile(temp / "tavrix.xml", "<credentials/>");
    EXPECT_FALSE(openEmptyFile(temp / "tavrix.xml"));
    EXPECT_EQ(testing::readFile(temp / "tavrix.xml"), "<credentials/>");
}

TEST_F(ManifestTest, FailuresEndTheRun) {
    runSettings().debug = true;  // keep the fatal exit's clean-up off the scratch directory
    // A credential file that cannot be made ends the run through the log exit.
    ::mkdir((temp / "norbek.dat").c_str(), 0755);
    EXPECT_EXIT(createManifestFiles(), ::testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} open " +
                    (temp / "norbek.dat") + ": Is a directory\n$");
    ::rmdir((temp / "norbek.dat").c_str());
    runSettings().tempDir = temp / "no";
    EXPECT_EXIT(createManifestFiles(), ::testing::ExitedWithCode(1),
                "^\rdivuruv: open " + (temp / "no/manifest") + ": No such file or directory\n$");

    runSettings().tempDir = temp.path();
    auto createUnderSizeLimit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {100, 100};  // less than the nine lines need
        ::setrlimit(RLIMIT_FSIZE, &limit);
        createManifestFiles();
    };
    EXPECT_EXIT(createUnderSizeLimit(), ::testing::ExitedWithCode(1),
                "^\rdivuruv: write " + (temp / "manifest") + ": File too large\n$");
}

}  // namespace
}  // namespace divuruv
