/*
 * replaceMd5Line(list, name, sum) rewrites a list so that every complete line whose name is
 * exactly name is dropped, the other lines stay in order, and "sum name" is appended. The tests
 * show it writes a hidden ".<list>.XXXXXX.partial" file next to the list and leaves only the list
 * behind, whether it succeeds or fails. A new list gets 0644 under the creation mask, and an
 * existing list keeps its own mode.
 */
#include "building/md5_list_update.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

#include "scratch_dir.h"

namespace divuruv {
namespace {

// Both sums are 32 characters, the length of an MD5 hex digest, so lines look like real entries.
const std::string sumA(32, 'a');
const std::string sumB(32, 'b');
const std::string name = "LinuxInstaller.rhel7.orv11.7ru8.202401311415";

// Counts directory entries other than "." and "..", so a count of 1 shows that no partial file was
// left next to the list.
int entries(const std::string& dir) {
    int count = 0;
    DIR* handle = ::opendir(dir.c_str());
    while (dirent* entry = ::readdir(handle)) {
        std::string entryName = entry->d_name;
        count += entryName != "." && entryName != ".." ? 1 : 0;
    }
    ::closedir(handle);
    return count;
}

TEST(Md5ListUpdate, KeepsEveryOtherLineAndReplacesTheSameName) {
    const std::string longLine = std::string(200000, 'x') + "\n";
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::string added = sumB + " " + name + "\n";
    // A match needs one space and then exactly name: a suffix, a prefix or two spaces keep the
    // line. A torn last line has no line end, so it is never matched; it gets its own "\n" before
    // the new line. The 200000-byte lines show that no line length limit applies.
    const Case cases[] = {
        {"no list yet", "", added},
        {"earlier lines kept in order", sumA + " one\n" + sumA + " two\n",
         sumA + " one\n" + sumA + " two\n" + added},
        {"same name replaced", sumA + " one\n" + sumA + " " + name + "\n" + sumA + " two\n",
         sumA + " one\n" + sumA + " two\n" + added},
        {"every line of the same name goes", sumA + " " + name + "\n" + sumA + " " + name + "\n",
         added},
        {"names that only start or end alike stay",
         sumA + " " + name + "0\n" + sumA + " x" + name + "\n" + sumA + "  " + name + "\n",
         sumA + " " + name + "0\n" + sumA + " x" + name + "\n" + sumA + "  " + name + "\n" + added},
        {"a torn last line keeps its own line", sumA + " one\n" + sumA.substr(0, 10),
         sumA + " one\n" + sumA.substr(0, 10) + "\n" + added},
        {"a torn last line of the same name is kept too", sumA + " " + name,
         sumA + " " + name + "\n" + added},
        {"long lines stream through", longLine + sumA + " " + name + "\n" + longLine,
         longLine + longLine + added},
    };
    for (const Case& c : cases) {
        testing::ScratchDir dir;
        std::string list = dir / "MD5SUMS";
        if (!c.before.empty()) testing::writeFile(list, c.before);
        Error error = replaceMd5Line(list, name, sumB);
        EXPECT_FALSE(error) << c.what << ": " << error.text();
        EXPECT_EQ(testing::readFile(list), c.after) << c.what;
        EXPECT_EQ(entries(dir.path()), 1) << c.what;  // no temporary file left
    }
}

TEST(Md5ListUpdate, ModeIs0644UnderTheUmaskOrTheListsOwn) {
    testing::SettingsGuard guard;
    testing::ScratchDir dir;
    // The new list gets 0644 with 027 masked off, which is 0640.
    runSettings().creationMask = 027;
    ASSERT_FALSE(replaceMd5Line(dir / "new", name, sumB));
    EXPECT_EQ(testing::modeOf(dir / "new"), 0640);
    testing::writeFile(dir / "old", sumA + " one\n");
    ASSERT_EQ(::chmod((dir / "old").c_str(), 0600), 0);
    ASSERT_FALSE(replaceMd5Line(dir / "old", name, sumB));
    // The existing list keeps its own 0600 rather than taking 0640.
    EXPECT_EQ(testing::modeOf(dir / "old"), 0600);
}

TEST(Md5ListUpdate, AFailedWriteLeavesTheListAsItWas) {
    testing::ScratchDir dir;
    std::string list = dir / "MD5SUMS";
    std::string before;
    for (int i = 0; i < 20; ++i) before += sumA + " installer-" + std::to_string(i) + "\n";
    testing::writeFile(list, before);
    // Runs in a death-test child. With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an
    // error instead of killing the process. The limit is the old list's size plus 10 bytes, less
    // than the 79-byte line being added, so the rewrite must fail part way through.
    auto underSizeLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {before.size() + 10, before.size() + 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::fprintf(stderr, "%s\n", replaceMd5Line(list, name, sumB).text().c_str());
        ::_exit(1);
    };
    EXPECT_EXIT(underSizeLimit(), ::testing::ExitedWithCode(1), "^Writing to " + list + "\n$");
    // A failed write leaves the original list byte for byte as it was, with no partial file next
    // to it.
    EXPECT_EQ(testing::readFile(list), before);
    EXPECT_EQ(entries(dir.path()), 1);

    std::string noDir = dir / "none/MD5SUMS";
    // The error names the partial file, which shows that it is opened first, in the list's own
    // directory.
    EXPECT_EQ(replaceMd5Line(noDir, name, sumB).text(),
              "Error create md5 file " + noDir + ": open " +
                  (dir / "none/.MD5SUMS.XXXXXX.partial") + ": No such file or directory");
}

}  // namespace
}  // namespace divuruv
