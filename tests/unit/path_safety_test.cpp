/*
 * pathBelow cleans a relative name and refuses any name that is absolute or climbs above its
 * start. passesThroughSymlink reports whether reaching a name under a base directory would go
 * through a symbolic link in any of its directories. createReplacing opens a path for writing with
 * a given mode: a link at the path is replaced by a regular file, and an existing regular file is
 * truncated.
 */
#include "inspection/path_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::readFile;
using testing::ScratchDir;

TEST(PathBelow, RefusesAbsoluteAndClimbingNames) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file", "file"},
        {"./dir/", "dir"},
        {"a/../b", "b"},
        {"./", "."},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..x/y", "..x/y"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(pathBelow(name), expected) << name;
}

TEST(PassesThroughSymlink, LooksAtEveryDirectoryBelowButNotTheLastElement) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "real/deeper").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/tmp", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "real/up").c_str()), 0);
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "real/deeper/file"));
    // The last element is never checked, so a name that is itself a link passes, and a missing
    // directory also reports false.
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "link"));
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "missing/file"));
    EXPECT_TRUE(passesThroughSymlink(dir.path(), "link/file"));
    // "up" is a link in the middle of the path, so this reports true even though it leads back
    // inside the base.
    EXPECT_TRUE(passesThroughSymlink(dir.path(), "real/up/real/file"));
}

TEST(CreateReplacing, ReplacesALinkInsteadOfWritingThroughIt) {
    ScratchDir dir;
    const std::string outside = dir / "outside";
    testing::writeFile(outside, "keep");
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir / "d/name").c_str()), 0);
    {
        // d/name is a link to outside; writing must put a new regular file in its place and leave
        // outside as it was.
        auto [fd, error] = createReplacing(dir / "d/name", 0640);
        ASSERT_FALSE(error) << error.text();
        ASSERT_EQ(write(fd.get(), "new", 3), 3);
    }
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_EQ(readFile(dir / "d/name"), "new");
    struct stat info {};
    // lstat looks at the entry itself, so this shows the link was replaced and not followed.
    ASSERT_EQ(lstat((dir / "d/name").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // An existing regular file is truncated in place.
    {
        auto [fd, error] = createReplacing(dir / "outside", 0600);
        ASSERT_FALSE(error);
    }
    EXPECT_EQ(readFile(outside), "");
    EXPECT_EQ(createReplacing(dir / "missing/x", 0600).second.text(),
              "open " + dir / "missing/x" + ": No such file or directory");
}

}  // namespace
}  // namespace divuruv
