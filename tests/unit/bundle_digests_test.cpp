#include "inspection/bundle_digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace divuruv {
namespace {

const std::string md5A(32, 'a');
const std::string md5B(32, 'b');

struct File {
    std::string name;
    std::string md5;
};

struct Case {
    const char* what;
    std::vector<File> before;  // files met ahead of md5sum.txt
    std::vector<std::string> listPieces;
    std::vector<File> after;
    std::string expected;  // empty: the bundle is sound
};

TEST(BundleDigests, ChecksEveryFileAgainstTheList) {
    const std::string lines = md5A + " a.rpm\n" + md5B + " b.rpm\n";
    const Case cases[] = {
        {"list last", {{"a.rpm", md5A}, {"b.rpm", md5B}}, {lines}, {}, ""},
        {"list first", {}, {lines}, {{"a.rpm", md5A}, {"b.rpm", md5B}}, ""},
        // Pieces split lines anywhere, and a last line may lack its line feed.
        {"split list",
         {{"a.rpm", md5A}, {"b.rpm", md5B}},
         {md5A.substr(0, 5), md5A.substr(5) + " a.r", "pm\n" + md5B + " b.rpm"},
         {},
         ""},
        {"mismatch", {{"a.rpm", md5A}, {"b.rpm", md5A}}, {lines}, {}, "MD5 mismatch for b.rpm"},
        {"unlisted file",
         {{"a.rpm", md5A}, {"c.rpm", md5B}},
         {lines},
         {},
         "c.rpm is not listed in md5sum.txt"},
        {"listed but absent",
         {{"a.rpm", md5A}},
         {lines},
         {},
         "md5sum.txt lists b.rpm, not in the bundle"},
        // One blank divides: a second one belongs to the name.
        {"two blanks",
         {{"a.rpm", md5A}},
         {md5A + "  a.rpm\n"},
         {},
         "a.rpm is not listed in md5sum.txt"},
        {"upper-case digest",
         {{"a.rpm", md5A}},
         {std::string(32, 'A') + " a.rpm\n"},
         {},
         "md5sum.txt: line 1 is malformed"},
        {"no name", {}, {md5A + " \n"}, {}, "md5sum.txt: line 1 is malformed"},
        {"empty list, no files", {}, {""}, {}, ""},
        {"line too long",
         {},
         {md5A + " " + std::string(70000, 'x')},
         {},
         "md5sum.txt: line 1 is too long"},
    };
    for (const Case& c : cases) {
        BundleDigests digests;
        for (const File& file : c.before) digests.addFile(file.name, file.md5);
        digests.beginList();
        for (const std::string& piece : c.listPieces) digests.addListBytes(piece);
        for (const File& file : c.after) digests.addFile(file.name, file.md5);
        EXPECT_EQ(digests.check().text(), c.expected) << c.what;
    }
}

TEST(BundleDigests, NeedsExactlyOneList) {
    BundleDigests none;
    none.addFile("a.rpm", md5A);
    EXPECT_EQ(none.check().text(), "the bundle holds no md5sum.txt");

    BundleDigests twice;
    twice.beginList();
    twice.addListBytes(md5A + " a.rpm\n");
    twice.beginList();
    twice.addFile("a.rpm", md5A);
    EXPECT_EQ(twice.check().text(), "the bundle holds md5sum.txt twice");
}

}  // namespace
}  // namespace divuruv
