#include "divuruv/working_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/run_settings.h"

namespace divuruv {
namespace {

namespace fs = std::filesystem;

class GetTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        runSettings() = RunSettings();
        char pattern[] = "/tmp/getTempDirXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern).string();
        previous_ = fs::current_path();
        fs::current_path(root_);
        oldMask_ = umask(0);
    }
    void TearDown() override {
        umask(oldMask_);
        fs::current_path(previous_);
        fs::remove_all(root_);
        runSettings() = RunSettings();
    }

    static unsigned modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    std::string root_;
    fs::path previous_;
    mode_t oldMask_ = 0;
};

TEST_F(GetTempDir, CreatesTheDefaultOutputDirectory) {
    auto [tempDir, error] = getTempDir("");
    ASSERT_FALSE(error) << error.text();
    const RunSettings& settings = runSettings();
    EXPECT_EQ(settings.workDir, root_);
    EXPECT_EQ(settings.outDir, root_ + "/ORVLPackage");
    EXPECT_FALSE(settings.outDirGiven);
    EXPECT_EQ(settings.tempDir, tempDir);
    EXPECT_TRUE(std::regex_match(tempDir, std::regex(root_ + "/ORVLPackage/tmp[1-9][0-9]{0,9}|" +
                                                     root_ + "/ORVLPackage/tmp0")))
        << tempDir;
    EXPECT_EQ(modeOf(settings.outDir), 0755u);
    EXPECT_EQ(modeOf(tempDir), 0700u);
}

TEST_F(GetTempDir, ResolvesAGivenDirectoryAndUsesThePattern) {
    fs::create_directory(root_ + "/sub");
    runSettings().tempPattern = "ext";
    auto [tempDir, error] = getTempDir("sub/./../out//");
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(runSettings().outDir, root_ + "/out");
    EXPECT_TRUE(runSettings().outDirGiven);
    EXPECT_EQ(fs::path(tempDir).parent_path().string(), root_ + "/out");
    EXPECT_EQ(fs::path(tempDir).filename().string().rfind("ext", 0), 0u);

    // An existing directory is used as it is, and each run gets a new name.
    chmod((root_ + "/out").c_str(), 0750);
    runSettings().tempDir.clear();
    auto [second, secondError] = getTempDir(root_ + "/out");
    ASSERT_FALSE(secondError);
    EXPECT_NE(second, tempDir);
    EXPECT_EQ(modeOf(root_ + "/out"), 0750u);
}

TEST_F(GetTempDir, ReportsAMissingParent) {
    auto [tempDir, error] = getTempDir("missing/out");
    ASSERT_TRUE(error);
    EXPECT_EQ(tempDir, "");
    EXPECT_EQ(runSettings().tempDir, "");
    EXPECT_EQ(runSettings().outDir, root_ + "/missing/out");
    EXPECT_EQ(error.text(), "getTempDir: mkdir error: stat " + root_ +
                                "/missing/out: No such file or directory\n");
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
}

TEST_F(GetTempDir, ReportsAFileInTheWay) {
    { std::ofstream(root_ + "/file") << "x"; }
    auto [tempDir, error] = getTempDir(root_ + "/file");
    ASSERT_TRUE(error);
    EXPECT_TRUE(
        std::regex_match(error.text(), std::regex("getTempDir: mkdir error: mkdir " + root_ +
                                                  "/file/tmp[0-9]+: Not a directory\n")))
        << error.text();
}

TEST_F(GetTempDir, ReportsAnUnreadableWorkingDirectory) {
    fs::create_directory(root_ + "/gone");
    fs::current_path(root_ + "/gone");
    fs::remove(root_ + "/gone");
    ::testing::internal::CaptureStdout();
    auto [tempDir, error] = getTempDir("");
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error);
    EXPECT_EQ(error.text(), "getwd: No such file or directory");
    EXPECT_EQ(printed, "getwd: error getwd: No such file or directory\n");
    EXPECT_EQ(runSettings().workDir, "");
    EXPECT_EQ(runSettings().outDir, "");
}

}  // namespace
}  // namespace divuruv
