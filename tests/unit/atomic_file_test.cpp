#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

TEST(AtomicFile, FinalNameChangesOnlyOnCommit) {
    ScratchDir dir;
    std::string final = dir / "LinuxInstaller.rhel7";
    testing::writeFile(final, "earlier");
    {
        AtomicFile file(final);
        EXPECT_EQ(file.tempPath(), dir / ".LinuxInstaller.rhel7.partial");
        testing::writeFile(file.tempPath(), "half");
        EXPECT_EQ(testing::readFile(final), "earlier");
    }  // no commit: the temporary file goes, the earlier file stays
    EXPECT_FALSE(testing::exists(dir / ".LinuxInstaller.rhel7.partial"));
    EXPECT_EQ(testing::readFile(final), "earlier");

    {
        AtomicFile file(final);
        testing::writeFile(file.tempPath(), "whole");
        Error error = file.commit();
        EXPECT_FALSE(error) << error.text();
    }
    EXPECT_EQ(testing::readFile(final), "whole");
    EXPECT_FALSE(testing::exists(dir / ".LinuxInstaller.rhel7.partial"));
}

TEST(AtomicFile, CommitWithoutContentFails) {
    ScratchDir dir;
    AtomicFile file(dir / "x");
    Error error = file.commit();
    EXPECT_EQ(error.text(),
              "rename " + (dir / ".x.partial") + " " + (dir / "x") + ": No such file or directory");
    EXPECT_FALSE(testing::exists(dir / "x"));
}

TEST(AtomicFile, CleanUpRemovesOnlyTheFileStillBeingWritten) {
    ScratchDir dir;
    {
        AtomicFile done(dir / "done");
        testing::writeFile(done.tempPath(), "whole");
        ASSERT_FALSE(done.commit());
    }
    AtomicFile pending(dir / "pending");
    testing::writeFile(pending.tempPath(), "half");
    removeUncommittedFile();  // as an interrupt's clean-up does mid-write
    EXPECT_FALSE(testing::exists(pending.tempPath()));
    EXPECT_EQ(testing::readFile(dir / "done"), "whole");
}

}  // namespace
}  // namespace divuruv
