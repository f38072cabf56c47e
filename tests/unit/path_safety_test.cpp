#include "inspection/path_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspection_scratch.h"

namespace divuruv {
namespace {

TEST(CleanPath, FoldsElementsByTextAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},
        {".", "."},
        {"a//b/./c/", "a/b/c"},
        {"sub/../file", "file"},
        {"a/b/../../..", ".."},
        {"../../x", "../../x"},
        {"/../etc", "/etc"},
        {"//a/../b", "/b"},
        {"/", "/"},
        {"./a/./", "a"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(cleanPath(input), expected) << input;
}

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
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("real/deeper").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/tmp", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("..", dir.file("real/up").c_str()), 0);
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "real/deeper/file"));
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "link"));
    EXPECT_FALSE(passesThroughSymlink(dir.path(), "missing/file"));
    EXPECT_TRUE(passesThroughSymlink(dir.path(), "link/file"));
    EXPECT_TRUE(passesThroughSymlink(dir.path(), "real/up/real/file"));
}

TEST(CreateReplacing, ReplacesALinkInsteadOfWritingThroughIt) {
    ScratchDir dir;
    const std::string outside = dir.write("outside", "keep");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), dir.file("d/name").c_str()), 0);
    {
        auto [fd, error] = createReplacing(dir.file("d/name"), 0640);
        ASSERT_FALSE(error) << error.text();
        ASSERT_EQ(write(fd.get(), "new", 3), 3);
    }
    EXPECT_EQ(readWhole(outside), "keep");
    EXPECT_EQ(readWhole(dir.file("d/name")), "new");
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("d/name").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // An existing regular file is truncated in place.
    {
        auto [fd, error] = createReplacing(dir.file("outside"), 0600);
        ASSERT_FALSE(error);
    }
    EXPECT_EQ(readWhole(outside), "");
    EXPECT_EQ(createReplacing(dir.file("missing/x"), 0600).second.text(),
              "open " + dir.file("missing/x") + ": No such file or directory");
}

}  // namespace
}  // namespace divuruv
