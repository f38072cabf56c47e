#include "building/bundle_archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <vector>

#include "common/package.h"
#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

struct Entry {
    std::string name;
    std::string data;
};

struct Tar {
    std::vector<Entry> entries;
    std::size_t trailingBytes = 0;  // what follows the last entry
    bool trailingZero = true;
};

// Walks plain entries (octal sizes, names up to 100 bytes) up to the first zero block.
Tar readTar(const std::string& stream) {
    Tar tar;
    std::size_t at = 0;
    while (at + 512 <= stream.size() && stream[at] != '\0') {
        std::string name = stream.substr(at, 100).c_str();
        std::size_t size = std::strtoull(stream.substr(at + 124, 12).c_str(), nullptr, 8);
        tar.entries.push_back({name, stream.substr(at + 512, size)});
        at += 512 + (size + 511) / 512 * 512;
    }
    tar.trailingBytes = stream.size() - at;
    for (std::size_t i = at; i < stream.size(); ++i) tar.trailingZero &= stream[i] == '\0';
    return tar;
}

// Runs a shell command and returns what it printed on both streams, and its status.
std::pair<std::string, int> runCommand(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    return {out, ::pclose(pipe)};
}

PackagePtr package(const std::string& filename, const std::string& md5sum) {
    auto p = std::make_shared<Package>();
    p->filename = filename;
    p->md5sum = md5sum;
    return p;
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir((root / "tmp").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((root / "work").c_str(), 0755), 0);
        runSettings().tempDir = root / "tmp";
        runSettings().workDir = root / "work";
        ASSERT_EQ(::chdir(runSettings().workDir.c_str()), 0);
    }
    std::string temp(const std::string& name) { return root / ("tmp/" + name); }

    testing::SettingsGuard guard;
    ScratchDir root;
};

TEST_F(BundleTest, ArchiveEntriesPaddingAndEndBlocks) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one", "1"},
        {"block", std::string(512, 'b')},
        {"odd", std::string(700, 'o')}};
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
        testing::writeFile(temp(name), data);
        names.push_back(temp(name));
    }
    ASSERT_EQ(::chmod(temp("odd").c_str(), 0755), 0);
    std::string archive = temp("packages.tgz");

    Error error = createArchive(names, archive);
    ASSERT_FALSE(error) << error.text();

    std::string stream = testing::gunzipFile(archive);
    // Headers and data padded to 512, then exactly two zero blocks, no record fill.
    EXPECT_EQ(stream.size(), 4 * 512 + (0 + 512 + 512 + 1024) + 1024);
    Tar tar = readTar(stream);
    ASSERT_EQ(tar.entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(tar.entries[i].name, temp(files[i].first));
        EXPECT_EQ(tar.entries[i].data, files[i].second);
    }
    EXPECT_EQ(tar.trailingBytes, 1024u);
    EXPECT_TRUE(tar.trailingZero);
}

TEST_F(BundleTest, SystemToolsAcceptTheArchive) {
    ASSERT_EQ(::chdir(runSettings().tempDir.c_str()), 0);
    std::string longName(120, 'l');
    testing::writeFile(temp("norbek.dat"), "");
    testing::writeFile(temp("run.sh"), "#!/bin/sh\n");
    testing::writeFile(temp(longName), std::string(3000, 'x'));
    ASSERT_EQ(::chmod(temp("run.sh").c_str(), 0755), 0);
    ASSERT_FALSE(createArchive({"norbek.dat", "run.sh", longName}, "packages.tgz"));

    auto [gzipSays, gzipStatus] = runCommand("gzip -t packages.tgz");
    EXPECT_EQ(gzipStatus, 0) << gzipSays;
    auto [listing, tarStatus] = runCommand("tar -tvzf packages.tgz");
    EXPECT_EQ(tarStatus, 0) << listing;
    // Mode 0640 and owner 0/0 whatever the file says; nothing but the three lines.
    std::regex expected(
        "-rw-r----- 0/0 +0 [0-9-]{10} [0-9:]{5} norbek.dat\n"
        "-rw-r----- 0/0 +10 [0-9-]{10} [0-9:]{5} run.sh\n"
        "-rw-r----- 0/0 +3000 [0-9-]{10} [0-9:]{5} " +
        longName + "\n");
    EXPECT_TRUE(std::regex_match(listing, expected)) << listing;
}

TEST_F(BundleTest, ArchiveFailures) {
    std::string noDir = root / "none/packages.tgz";
    EXPECT_EQ(createArchive({}, noDir).text(), "Error creating archive " + noDir + ": open " +
                                                   noDir + ": No such file or directory");
    // A file that cannot be opened ends the archive with that failure, unchanged.
    testing::writeFile(temp("a"), "a");
    EXPECT_EQ(createArchive({temp("a"), temp("b")}, temp("x.tgz")).text(),
              "open " + temp("b") + ": No such file or directory");
    EXPECT_EQ(createArchive({root.path()}, temp("x.tgz")).text(),
              root.path() + " is not a regular file");
}

TEST_F(BundleTest, ArchiveThatCannotBeFinishedIsAFailure) {
    // Past the gzip header, a small archive's compressed bytes only reach the file while
    // it is finished: a file system that refuses them then must not pass for success.
    testing::writeFile(temp("a"), std::string(3000, 'a'));
    std::string archive = temp("packages.tgz");
    auto createUnderSizeLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Error error = createArchive({temp("a")}, archive);
        std::fprintf(stderr, "%s\n", error.text().c_str());
        ::_exit(error ? 1 : 0);
    };
    EXPECT_EXIT(createUnderSizeLimit(), ::testing::ExitedWithCode(1),
                "^write " + archive + ": File too large\n$");
}

TEST_F(BundleTest, BundleCarriesItsOwnMd5ListLast) {
    testing::writeFile(temp("manifest"), "abc");
    testing::writeFile(temp("tavrix.xml"), "");
    testing::writeFile(temp("a.rpm"), "rpm-a");
    testing::writeFile(temp("md5sum.txt"), "stale line of an earlier bundle\n");
    testing::writeFile(root / "work/md5sum.txt", "the user's own\n");
    catalogue() = {{"rhel7", {{"a", package("a.rpm", "0123456789abcdef0123456789abcdef")}}}};

    std::string archive = temp("packages.tgz");
    testing::writeFile(archive, std::string(100000, 'x'));  // replaced, not appended to
    ASSERT_FALSE(bundleInto(archive, {"manifest", "tavrix.xml", "a.rpm"}, nullptr, catalogueMd5));

    Tar tar = readTar(testing::gunzipFile(archive));
    ASSERT_EQ(tar.entries.size(), 4u);
    EXPECT_EQ(tar.entries[0].name, "manifest");
    EXPECT_EQ(tar.entries[1].name, "tavrix.xml");
    EXPECT_EQ(tar.entries[2].name, "a.rpm");
    EXPECT_EQ(tar.entries[3].name, "md5sum.txt");
    EXPECT_EQ(tar.entries[3].data,
              "900150983cd24fb0d6963f7d28e17f72 manifest\n"
              "d41d8cd98f00b204e9800998ecf8427e tavrix.xml\n"
              "0123456789abcdef0123456789abcdef a.rpm\n");

    EXPECT_FALSE(testing::exists(temp("md5sum.txt")));
    EXPECT_EQ(testing::readFile(root / "work/md5sum.txt"), "the user's own\n");
    char* cwd = ::getcwd(nullptr, 0);
    EXPECT_EQ(std::string(cwd), root / "work");
    std::free(cwd);
}

TEST_F(BundleTest, KnownChecksumsAreTakenAsTheyAre) {
    testing::writeFile(temp("manifest"), "abc");
    testing::writeFile(temp("a.rpm"), "rpm-a");
    catalogue() = {{"rhel7", {{"a", package("a.rpm", "0123456789abcdef0123456789abcdef")}}}};
    // A helper thread's snapshot, not the catalogue, and a customer file left to compute.
    auto known = [](const std::string& name) {
        return name == "a.rpm" ? std::string(32, 'f') : std::string();
    };
    std::string archive = temp("packages.tgz");
    ASSERT_FALSE(bundleInto(archive, {"manifest", "a.rpm"}, nullptr, known));
    Tar tar = readTar(testing::gunzipFile(archive));
    ASSERT_EQ(tar.entries.size(), 3u);
    EXPECT_EQ(tar.entries[2].data,
              "900150983cd24fb0d6963f7d28e17f72 manifest\n" + std::string(32, 'f') + " a.rpm\n");
}

TEST_F(BundleTest, FailuresAreWordedForTheLogExit) {
    testing::writeFile(temp("manifest"), "abc");
    catalogue() = {{"rhel7", {{"b", package("b.rpm", "0123456789abcdef0123456789abcdef")}}}};
    // A customer file's checksum must be computed, so its absence shows in the list.
    EXPECT_EQ(
        bundleInto(temp("packages.tgz"), {"manifest", "orv.qzd"}, nullptr, catalogueMd5).text(),
        "Error creating md5sum for bundle: Calculating md5 of orv.qzd: open orv.qzd: No "
        "such file or directory");
    // A package's checksum comes from the catalogue; its absence shows in the archive.
    EXPECT_EQ(bundleInto(temp("packages.tgz"), {"manifest", "b.rpm"}, nullptr, catalogueMd5).text(),
              "Error creating archive: open b.rpm: No such file or directory");
}

}  // namespace
}  // namespace divuruv
