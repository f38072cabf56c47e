#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <regex>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

TEST(AtomicFile, FinalNameChangesOnlyOnCommit) {
    ScratchDir dir;
    std::string final = dir / "LinuxInstaller.rhel7";
    testing::writeFile(final, "earlier");
    std::string firstTemp;
    {
        AtomicFile file(final);
        ASSERT_FALSE(file.error()) << file.error().text();
        firstTemp = file.tempPath();
        EXPECT_TRUE(std::regex_match(
            firstTemp, std::regex(dir / "\\.LinuxInstaller\\.rhel7\\.[A-Za-z0-9]{6}\\.partial")))
            << firstTemp;
        testing::writeFile(file.tempPath(), "half");
        EXPECT_EQ(testing::readFile(final), "earlier");
    }  // no commit: the temporary file goes, the earlier file stays
    EXPECT_FALSE(testing::exists(firstTemp));
    EXPECT_EQ(testing::readFile(final), "earlier");

    {
        AtomicFile file(final);
        testing::writeFile(file.tempPath(), "whole");
        Error error = file.commit();
        EXPECT_FALSE(error) << error.text();
        EXPECT_FALSE(testing::exists(file.tempPath()));
    }
    EXPECT_EQ(testing::readFile(final), "whole");
}

TEST(AtomicFile, EveryWriterGetsItsOwnTemporaryFile) {
    ScratchDir dir;
    AtomicFile first(dir / "x");
    AtomicFile second(dir / "x");
    ASSERT_FALSE(first.error());
    ASSERT_FALSE(second.error());
    EXPECT_NE(first.tempPath(), second.tempPath());
    ASSERT_EQ(::write(first.fd(), "one", 3), 3);
    ASSERT_EQ(::write(second.fd(), "two", 3), 3);
    ASSERT_FALSE(first.commitAs(dir / "y"));
    EXPECT_EQ(testing::readFile(dir / "y"), "one");
    ASSERT_FALSE(second.commit());
    EXPECT_EQ(testing::readFile(dir / "x"), "two");
}

TEST(AtomicFile, Failures) {
    ScratchDir dir;
    AtomicFile nowhere(dir / "none/x");
    EXPECT_EQ(nowhere.error().text(),
              "open " + (dir / "none/.x.XXXXXX.partial") + ": No such file or directory");
    EXPECT_EQ(nowhere.commit().text(), nowhere.error().text());

    AtomicFile file(dir / "x");
    EXPECT_EQ(file.commitAs(dir / "none/x").text(),
              "rename " + file.tempPath() + " " + (dir / "none/x") + ": No such file or directory");
}

TEST(AtomicFile, CleanUpRemovesEveryFileNotCommittedYet) {
    ScratchDir dir;
    {
        AtomicFile done(dir / "done");
        testing::writeFile(done.tempPath(), "whole");
        ASSERT_FALSE(done.commit());
    }
    // One still being written, and one whole and waiting for its commit, as a helper
    // thread leaves them.
    AtomicFile pending(dir / "pending");
    testing::writeFile(pending.tempPath(), "half");
    AtomicFile waiting(dir / "waiting");
    testing::writeFile(waiting.tempPath(), "whole, not named yet");
    removeUncommittedFile();  // as an interrupt's clean-up does mid-write
    EXPECT_FALSE(testing::exists(pending.tempPath()));
    EXPECT_FALSE(testing::exists(waiting.tempPath()));
    EXPECT_EQ(testing::readFile(dir / "done"), "whole");
}

}  // namespace
}  // namespace divuruv
