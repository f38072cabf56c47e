#include "building/md5_list.h"

#include <gtest/gtest.h>

#include "common/package.h"
#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

constexpr char md5OfAbc[] = "900150983cd24fb0d6963f7d28e17f72";
constexpr char md5OfEmpty[] = "d41d8cd98f00b204e9800998ecf8427e";

PackagePtr package(const std::string& filename, const std::string& md5sum) {
    auto p = std::make_shared<Package>();
    p->filename = filename;
    p->md5sum = md5sum;
    return p;
}

class Md5ListTest : public ::testing::Test {
protected:
    testing::SettingsGuard guard;
    ScratchDir dir;
};

TEST_F(Md5ListTest, CalculatesStreamedDigest) {
    std::string big(200000, 'z');  // spans several read chunks
    testing::writeFile(dir / "abc", "abc");
    testing::writeFile(dir / "big", big);
    EXPECT_EQ(calculataeMd5(dir / "abc").first, md5OfAbc);
    EXPECT_EQ(calculataeMd5(dir / "big").first, "57d9ece294808b8c6f1b1a81f3f7bea3");

    auto [text, error] = calculataeMd5(dir / "missing");
    EXPECT_EQ(text, "");
    EXPECT_EQ(error.text(), "open " + (dir / "missing") + ": No such file or directory");
}

TEST_F(Md5ListTest, LinesTakeCatalogueChecksumsOrComputeThem) {
    // a.rpm's bytes do not match its catalogue checksum: the catalogue must win.
    testing::writeFile(dir / "a.rpm", "abc");
    testing::writeFile(dir / "manifest", "abc");
    testing::writeFile(dir / "norbek.dat", "");
    testing::writeFile(dir / "b.rpm", "abc");
    catalogue() = {
        {"rhel7",
         {{"a", package("a.rpm", "11111111111111111111111111111111")},
          {"b", package("b.rpm", "22222222222222222222222222222222")}}},
        // Same file name later in the walk: the last one met decides, even when empty.
        {"rhel8",
         {{"a", package("a.rpm", "33333333333333333333333333333333")},
          {"b", package("b.rpm", "")}}},
        // The match is on the whole name as passed, never on a part of it.
        {"sles12", {{"m", package(dir / "manifest.x", "44444444444444444444444444444444")}}},
    };
    runSettings().debug = true;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);

    ::testing::internal::CaptureStdout();
    Error error = createMD5SumFile({"manifest", "norbek.dat", "a.rpm", "b.rpm", dir / "manifest"},
                                   dir / "md5sum.txt");
    std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(testing::readFile(dir / "md5sum.txt"),
              std::string(md5OfAbc) + " manifest\n" + md5OfEmpty + " norbek.dat\n" +
                  "33333333333333333333333333333333 a.rpm\n" + md5OfAbc + " b.rpm\n" + md5OfAbc +
                  " manifest\n");
    EXPECT_EQ(printed,
              "Calculating md5 of manifest\nCalculating md5 of norbek.dat\n"
              "Calculating md5 of b.rpm\nCalculating md5 of " +
                  (dir / "manifest") + "\n");
}

TEST_F(Md5ListTest, AppendsToAnExistingListAndCreatesNewOnes0644) {
    ::umask(0);
    testing::writeFile(dir / "inst", "abc");
    testing::writeFile(dir / "MD5SUMS", "earlier line\n");
    ASSERT_FALSE(createMD5SumFile({dir / "inst"}, dir / "MD5SUMS"));
    EXPECT_EQ(testing::readFile(dir / "MD5SUMS"),
              std::string("earlier line\n") + md5OfAbc + " inst\n");

    ASSERT_FALSE(createMD5SumFile({dir / "inst"}, dir / "new"));
    EXPECT_EQ(testing::modeOf(dir / "new"), 0644);
}

TEST_F(Md5ListTest, Failures) {
    testing::writeFile(dir / "abc", "abc");
    std::string noDir = dir / "no/MD5SUMS";
    EXPECT_EQ(createMD5SumFile({dir / "abc"}, noDir).text(),
              "Error create md5 file " + noDir + ": open " + noDir + ": No such file or directory");
    // A failed digest names the file and says why.
    EXPECT_EQ(createMD5SumFile({dir / "abc", "gone%s"}, dir / "list").text(),
              "Calculating md5 of gone%s: open gone%s: No such file or directory");
    // Lines that cannot reach the disk are a failure, even when they only leave the
    // buffer at the end.
    EXPECT_EQ(createMD5SumFile({dir / "abc"}, "/dev/full").text(), "Writing to /dev/full");
}

}  // namespace
}  // namespace divuruv
