/*
 * Tests verifyLinuxInstaller, which returns a pair made of the resolved path and an error. The
 * fixture switches the working directory for each test and restores it afterwards. The cases cover
 * which sniffed contents are accepted, lexical path cleaning, and the wording of platform errors.
 */
#include "inspection/installer_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

using namespace std::string_literals;

// Runs the check from inside a scratch directory, so that relative names resolve there.
class VerifyLinuxInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

    ScratchDir dir_;
    // The buffer holds the previous working directory in 4096 bytes, and getcwd fails rather than
    // truncating when the path is longer.
    char previous_[4096]{};
};

TEST_F(VerifyLinuxInstallerTest, RefusesAnythingButGenericBinaryData) {
    const std::string elf =
        "\x7f"
        "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
    struct Case {
        std::string content;
        std::string error;  // empty: accepted
    };
    // Only the ELF inputs are accepted, and then the path is the absolute scratch path; every
    // refusal leaves the path empty. The long case keeps its zero byte past the first 512 bytes,
    // so it is sniffed as plain text and refused.
    const Case cases[] = {
        {"", "Empty file given f"},
        {"\x00"s, "Unknown file type f: text"},
        {"\x1f\x8b\x08"s, "Unknown file type f: text"},
        {"plain words\n", "Unknown file type f: text"},
        {"#!/bin/sh\r\necho hi\r\n", "Unknown file type f: text/plain; charset=utf-8"},
        {std::string(512, 'a') + "\x00"s + std::string(100, 'a'),
         "Unknown file type f: text/plain; charset=utf-8"},
        {"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x02"s,
         "Unknown file type f: application/x-gzip"},
        {"PK\x03\x04\x14\x00\x00\x00"s, "Unknown file type f: application/zip"},
        {"\x89PNG\r\n\x1a\n\x00\x00"s, "Unknown file type f: image/png"},
        {elf, ""},
        {elf + std::string(5000, '\x1f'), ""},
    };
    for (const Case& c : cases) {
        testing::writeFile(dir_ / "f", c.content);
        auto [path, error] = verifyLinuxInstaller("f");
        EXPECT_EQ(error.text(), c.error) << ::testing::PrintToString(c.content.substr(0, 20));
        EXPECT_EQ(path, c.error.empty() ? dir_ / "f" : "");
    }
}

TEST_F(VerifyLinuxInstallerTest, ResolvesThePathLexically) {
    testing::writeFile(dir_ / "installer",
                       "\x7f"
                       "ELF\x00\x00\x00\x00"s);
    ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(".", (dir_ / "here").c_str()), 0);
    EXPECT_EQ(verifyLinuxInstaller("sub/../installer").first, dir_ / "installer");
    // here is a link to the scratch directory itself, yet the result keeps here in the path, which
    // shows that links are not resolved and only dot segments and repeated slashes are removed.
    EXPECT_EQ(verifyLinuxInstaller("./here//installer").first, dir_ / "here/installer");
    EXPECT_EQ(verifyLinuxInstaller(dir_.path() + "/./sub/../installer").first, dir_ / "installer");
}

TEST_F(VerifyLinuxInstallerTest, PassesPlatformErrorsOn) {
    EXPECT_EQ(verifyLinuxInstaller("missing").second.text(),
              "open missing: No such file or directory");
    EXPECT_EQ(verifyLinuxInstaller("").second.text(), "open : No such file or directory");
    ASSERT_EQ(mkdir((dir_ / "dir").c_str(), 0755), 0);
    EXPECT_EQ(verifyLinuxInstaller("dir").second.text(), "dir is not a regular file");
}

}  // namespace
}  // namespace divuruv
