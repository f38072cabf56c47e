/*
 * Tests copyFile and appendToFile on files in a scratch directory, with a settings guard around
 * each test. The cases cover copying through a symbolic link over a longer existing file, the mode
 * a new copy gets, and sources that are missing or not regular files. They also cover appending a
 * tail that takes several buffer fills.
 */
#include "common/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

class FileCopyTest : public ::testing::Test {
protected:
    testing::SettingsGuard guard;
    ScratchDir dir;
};

TEST_F(FileCopyTest, CopyReplacesDestinationFollowingLinks) {
    ::umask(0);
    std::string bytes(100000, '\0');
    // Multiplying the index by 7 gives a varied but repeating byte pattern, so a dropped or
    // shifted block shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    testing::writeFile(dir / "stub", bytes);
    ASSERT_EQ(::symlink((dir / "stub").c_str(), (dir / "link").c_str()), 0);
    // The old destination is twice as long as the source, so an equal read-back shows that the
    // copy truncated it rather than only writing over its start.
    testing::writeFile(dir / "old", std::string(200000, 'o'));

    auto [copied, error] = copyFile(dir / "link", dir / "old");
    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(copied, 100000);
    EXPECT_EQ(testing::readFile(dir / "old"), bytes);

    ASSERT_FALSE(copyFile(dir / "stub", dir / "new").second);
    // The mask was set to 0 at the start of the test, so the new file's mode 0666 is exactly the
    // mode copyFile creates it with.
    EXPECT_EQ(testing::modeOf(dir / "new"), 0666);
}

TEST_F(FileCopyTest, CopyFailuresCreateNothing) {
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    struct Case {
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {dir / "sub", (dir / "sub") + " is not a regular file"},
        {dir / "pipe", (dir / "pipe") + " is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {dir / "gone", "stat " + (dir / "gone") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        auto [copied, error] = copyFile(c.source, dir / "out");
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(error.text(), c.expected);
        // Every failing source reports zero bytes copied and leaves no destination file behind.
        EXPECT_FALSE(testing::exists(dir / "out"));
    }
}

TEST_F(FileCopyTest, AppendAddsEveryByteAtTheEnd) {
    std::string tail(3 * 4096 + 17, 'b');  // crosses the buffer size
    testing::writeFile(dir / "installer", "stub");
    testing::writeFile(dir / "bundle", tail);
    Error error = appendToFile(dir / "bundle", dir / "installer");
    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(testing::readFile(dir / "installer"), "stub" + tail);
}

TEST_F(FileCopyTest, AppendNeedsBothFiles) {
    testing::writeFile(dir / "bundle", "x");
    EXPECT_EQ(
        appendToFile(dir / "bundle", dir / "none").text(),
        "Error opening files for append: stat " + (dir / "none") + ": No such file or directory");
    EXPECT_FALSE(testing::exists(dir / "none"));
    testing::writeFile(dir / "installer", "stub");
    EXPECT_EQ(
        appendToFile(dir / "gone", dir / "installer").text(),
        "Error opening files for append: stat " + (dir / "gone") + ": No such file or directory");
    EXPECT_EQ(testing::readFile(dir / "installer"), "stub");
}

}  // namespace
}  // namespace divuruv
