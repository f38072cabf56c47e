/*
 * Exercises isDirEmpty and cleanup on real directories under a fresh /tmp root, with the shared
 * run settings reset before and after each test so no test sees another's outDir, tempDir or mode
 * flags. makeRun lays out an output directory whose temporary directory holds a nested file, and
 * it can add a sibling MD5SUMS so the output directory is not empty. The tests check which
 * directories survive cleanup and what it prints under the verbose, extract and debug settings.
 */
#include "common/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_settings.h"

namespace divuruv {
namespace {

namespace fs = std::filesystem;

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override {
        runSettings() = RunSettings();
        // mkdtemp replaces the six X characters in place, so the array must be writable, and root_
        // is read from it only after the call has succeeded.
        char pattern[] = "/tmp/cleanupXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        fs::remove_all(root_);
        runSettings() = RunSettings();
    }

    // An output directory holding a temporary directory with a file in it.
    void makeRun(bool otherFileInOutDir) {
        RunSettings& settings = runSettings();
        settings.outDir = root_ + "/out";
        settings.tempDir = settings.outDir + "/tmp42";
        fs::create_directories(settings.tempDir + "/sub");
        std::ofstream(settings.tempDir + "/sub/file") << "data";
        if (otherFileInOutDir) std::ofstream(settings.outDir + "/MD5SUMS") << "x";
    }

    std::string root_;
};

TEST_F(Cleanup, IsDirEmpty) {
    EXPECT_TRUE(isDirEmpty(root_));
    // A missing path, an empty path and a regular file all count as not empty, so only an existing
    // directory with no entries, hidden ones included, yields true.
    EXPECT_FALSE(isDirEmpty(root_ + "/missing"));
    EXPECT_FALSE(isDirEmpty(""));
    std::ofstream(root_ + "/.hidden") << "";
    EXPECT_FALSE(isDirEmpty(root_));
    EXPECT_FALSE(isDirEmpty(root_ + "/.hidden"));
}

TEST_F(Cleanup, RemovesTheTemporaryAndTheEmptyOutputDirectory) {
    makeRun(false);
    runSettings().verbose = true;
    ::testing::internal::CaptureStdout();
    cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cleaning up tempdir " + runSettings().tempDir + "\n");
    // The output directory held only the temporary directory, so once that is gone it is empty and
    // is removed as well.
    EXPECT_FALSE(fs::exists(root_ + "/out"));

    // A second run finds nothing to do and says nothing.
    ::testing::internal::CaptureStdout();
    cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(Cleanup, KeepsAnOutputDirectoryThatHoldsResults) {
    makeRun(true);
    cleanup();
    EXPECT_FALSE(fs::exists(runSettings().tempDir));
    EXPECT_TRUE(fs::exists(root_ + "/out/MD5SUMS"));
}

TEST_F(Cleanup, ExtractAndDebugKeepTheTemporaryDirectory) {
    makeRun(false);
    runSettings().commandMode = CommandMode::extract;
    runSettings().verbose = true;
    ::testing::internal::CaptureStdout();
    cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cleaning up tempdir " + runSettings().tempDir + "\n");
    EXPECT_TRUE(fs::exists(runSettings().tempDir + "/sub/file"));

    runSettings().commandMode = CommandMode::download;
    runSettings().debug = true;
    ::testing::internal::CaptureStdout();
    cleanup();
    // The mode is set back to download first, so extract is not what keeps the directory; with
    // debug set, cleanup neither prints nor removes anything.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(runSettings().tempDir + "/sub/file"));
}

TEST_F(Cleanup, RemovesAnEmptyOutputDirectoryBeforeAnyTemporaryDirectory) {
    runSettings().outDir = root_;
    cleanup();
    EXPECT_FALSE(fs::exists(root_));
}

}  // namespace
}  // namespace divuruv
