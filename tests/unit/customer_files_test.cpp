/*
 * Tests the exact-name lookup in customerFileNames and copyAndUpdateManifestFiles, which copies a
 * manifest while rewriting its product_version line from the product id in the run settings. Each
 * case writes the source manifest, removes any earlier target, then compares the copy byte for
 * byte and checks its permission bits.
 */
#include "inspection/customer_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/customer_file_names.h"
#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::readFile;
using testing::ScratchDir;

TEST(Contains, ComparesWholeNamesExactly) {
    EXPECT_TRUE(contains(customerFileNames, "manifest"));
    EXPECT_TRUE(contains(customerFileNames, "norbek.dat"));
    EXPECT_FALSE(contains(customerFileNames, "Manifest"));
    EXPECT_FALSE(contains(customerFileNames, "manifest "));
    EXPECT_FALSE(contains(customerFileNames, "orv"));
    EXPECT_FALSE(contains(customerFileNames, ""));
}

TEST(CopyAndUpdateManifestFiles, ReplacesOnlyTheFirstReleaseLine) {
    const std::string longLine(200000, 'x');
    // After the two bytes of "a\n" the key starts at byte 65531 and runs past byte 65536, and the
    // whole line, y's included, is replaced by the new one.
    const std::string beforeChunkEdge(65536 - 7, 'y');
    struct Case {
        std::string productId;
        std::string manifest;
        std::string expected;
    };
    // A leading ORV is dropped from the product id while XYZ1 is kept whole. Only the first line
    // containing product_version= is rewritten in full, with its CR LF becoming LF. A final line
    // without a newline stays without one.
    const Case cases[] = {
        {"ORV11.7RU8", "product_id=VAVO\r\nproduct_version=11.7RU4\r\nproxy_host=\r\nrepo_url=\r\n",
         "product_id=VAVO\r\nproduct_version=11.7RU8\nproxy_host=\r\nrepo_url=\r\n"},
        {"ORV11.7RU8", "#old product_version=1\nproduct_version=2\n",
         "product_version=11.7RU8\nproduct_version=2\n"},
        {"ORV11.7RU6", "a=1\nproduct_version=x", "a=1\nproduct_version=11.7RU6"},
        {"ORV11.7RU6", "product_version=x\n\n", "product_version=11.7RU6\n\n"},
        {"XYZ1", "product_version=x\n", "product_version=XYZ1\n"},
        {"ORV11.7RU8", "proxy_host=\nrepo_url=", "proxy_host=\nrepo_url="},
        {"ORV11.7RU8", "", ""},
        {"ORV11.7RU8", longLine + "\nproduct_version=1\r\n" + longLine,
         longLine + "\nproduct_version=11.7RU8\n" + longLine},
        // The key straddles the boundary between two reads.
        {"ORV11.7RU8", "a\n" + beforeChunkEdge + "product_version=1\nb",
         "a\nproduct_version=11.7RU8\nb"},
    };
    ScratchDir dir;
    const std::string target = dir / "out";
    for (const Case& c : cases) {
        runSettings().productId = c.productId;
        const std::string source = dir / "manifest";
        testing::writeFile(source, c.manifest);
        remove(target.c_str());
        const Error error = copyAndUpdateManifestFiles(source, target);
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(readFile(target), c.expected) << c.manifest.substr(0, 60);
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // umask(umask(0)) reads the current mask and puts it back, so the copy must carry mode
        // 0644 filtered by whatever mask the process has.
        EXPECT_EQ(info.st_mode & 0777, 0644 & ~umask(umask(0)));
    }
    runSettings().productId.clear();
}

TEST(CopyAndUpdateManifestFiles, ReportsAnUnreadableManifest) {
    ScratchDir dir;
    const std::string missing = dir / "manifest";
    EXPECT_EQ(copyAndUpdateManifestFiles(missing, dir / "out").text(),
              "open " + missing + ": No such file or directory");
    struct stat info {};
    EXPECT_NE(stat((dir / "out").c_str(), &info), 0);
}

}  // namespace
}  // namespace divuruv
