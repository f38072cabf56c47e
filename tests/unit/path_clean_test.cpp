/*
 * cleanPath normalises a path by its text alone, without touching the file system. It joins
 * repeated slashes, drops "." elements and a trailing slash, and cancels ".." against the element
 * before it. A ".." at the root is dropped, and a leading ".." in a relative path is kept. A path
 * that becomes empty turns into ".".
 */
#include "common/path_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace divuruv {
namespace {

TEST(CleanPath, RemovesRedundantElements) {
    struct Case {
        std::string path;
        std::string cleaned;
    };
    const Case cases[] = {
        {"/a/b", "/a/b"},
        {"/a//b/", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/../a", "/a"},
        {"/a/../..", "/"},
        {"/", "/"},
        {"//", "/"},
        {"a/../../b", "../b"},
        {"", "."},
        {"./", "."},
        {"/a/b/c/../../d", "/a/d"},
        {"/a/..b/c", "/a/..b/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanPath(c.path), c.cleaned) << c.path;
}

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

}  // namespace
}  // namespace divuruv
