/*
 * Tests buildInstaller and installerPathFor with the run settings pointed at two scratch
 * directories: out for finished installers, and temp for the stub, the manifest and a package.
 * build runs the rhel7 build, captures stdout and takes the installer path from the printed line.
 * The tests check the shape of the path and that the installer is the stub followed by the bundle,
 * with mode 0700. They also check that MD5SUMS gains or replaces exactly one line for it, and that
 * failures leave the output directory as it was.
 */
#include "building/installer_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "building/bundle_archive.h"
#include "building/md5_list.h"
#include "common/path_clean.h"
#include "common/run_settings.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using testing::ScratchDir;

class InstallerWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSettings().outDir = out.path();
        runSettings().tempDir = temp.path();
        runSettings().workDir = temp.path();
        runSettings().productId = "ORV11.7RU8";
        testing::writeFile(temp / "LinuxInstaller", "#!/bin/sh\nstub\n");
        testing::writeFile(temp / "manifest", "product_id=VAVO\n");
        testing::writeFile(temp / "a.rpm", std::string(9000, '\x8b'));
    }

    std::vector<std::string> outNames() {
        std::vector<std::string> names;
        DIR* dir = ::opendir(out.path().c_str());
        // The names are sorted afterwards because readdir returns them in no set order.
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Builds the rhel7 installer and returns its path from the printed line.
    std::string build(const std::string& stem) {
        ::testing::internal::CaptureStdout();
        buildInstaller(temp / "LinuxInstaller", temp / "packages.tgz", {"manifest", "a.rpm"}, stem,
                       "rhel7");
        std::string printed = ::testing::internal::GetCapturedStdout();
        std::smatch match;
        EXPECT_TRUE(std::regex_match(printed, match, std::regex("RHEL7 Installer: (.*)\n")))
            << printed;
        return match[1];
    }

    testing::SettingsGuard guard;
    ScratchDir out;
    ScratchDir temp;
};

TEST_F(InstallerWriterTest, PathCarriesDirectoryLowerCaseReleaseAndMinute) {
    // The stamp after the release is twelve digits for year, month, day, hour and minute, each
    // field held to its valid range.
    std::regex shape(out.path() +
                     "/LinuxInstaller_unmanaged\\.rhel7\\.orv11\\.7ru8\\.20[0-9]{2}"
                     "(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])([01][0-9]|2[0-3])[0-5][0-9]");
    // The release part comes from productId ORV11.7RU8, lower-cased to orv11.7ru8.
    std::string path = installerPathFor("LinuxInstaller_unmanaged", "rhel7");
    EXPECT_TRUE(std::regex_match(path, shape)) << path;
    // The directory keeps the catalogue's spelling.
    EXPECT_NE(installerPathFor("LinuxInstaller", "EL7").find("/LinuxInstaller.EL7.orv11.7ru8."),
              std::string::npos);
}

TEST_F(InstallerWriterTest, InstallerIsStubThenBundleMode0700AndRecorded) {
    ::umask(0077);
    testing::writeFile(out / "MD5SUMS", "0123456789abcdef0123456789abcdef earlier\n");

    runSettings().sourceDateEpoch = 1700000000;  // so that the bundle can be made again
    std::string installer = build("LinuxInstaller_unmanaged");

    std::string name = installer.substr(out.path().size() + 1);
    // Without --debug the bundle goes into the installer only.
    EXPECT_FALSE(testing::exists(temp / "packages.tgz"));
    // Building the same bundle again with the same epoch must give identical bytes, which lets the
    // installer be compared with the stub followed by this copy.
    ASSERT_FALSE(bundleInto(temp / "again.tgz", {"manifest", "a.rpm"}, nullptr, catalogueMd5));
    EXPECT_EQ(testing::readFile(installer),
              "#!/bin/sh\nstub\n" + testing::readFile(temp / "again.tgz"));
    EXPECT_EQ(testing::modeOf(installer), 0700);
    // The digest taken on the way is the installer's.
    auto [md5, failure] = calculataeMd5(installer);
    ASSERT_FALSE(failure);
    EXPECT_EQ(testing::readFile(out / "MD5SUMS"),
              "0123456789abcdef0123456789abcdef earlier\n" + md5 + " " + name + "\n");
    // The output directory holds only the installer and MD5SUMS, so no temporary file was left
    // beside them.
    EXPECT_EQ(outNames(), (std::vector<std::string>{name, "MD5SUMS"}));
}

TEST_F(InstallerWriterTest, RewriteUnderTheSameNameKeepsOneLine) {
    std::string first = build("LinuxInstaller");
    testing::writeFile(temp / "a.rpm", std::string(5000, 'o'));
    std::string second = build("LinuxInstaller");
    // The name carries the minute, so the second build replaces the first only when both fall in
    // the same minute. The list must then hold a single line carrying the second installer's
    // digest.
    if (first != second) GTEST_SKIP() << "the minute turned between the two runs";
    auto [md5, failure] = calculataeMd5(second);
    ASSERT_FALSE(failure);
    EXPECT_EQ(testing::readFile(out / "MD5SUMS"), md5 + " " + baseName(second) + "\n");
}

TEST_F(InstallerWriterTest, FailuresLeaveNeitherInstallerNorTemporaryFile) {
    // Keep the fatal exit's clean-up away from the scratch directories.
    runSettings().debug = true;
    testing::writeFile(out / "kept", "");
    // Passing the temp directory itself as the stub makes the build fail, and out still holds only
    // kept afterwards.
    EXPECT_EXIT(
        buildInstaller(temp.path(), temp / "packages.tgz", {"manifest"}, "LinuxInstaller", "rhel7"),
        ::testing::ExitedWithCode(1), "^\rdivuruv: " + temp.path() + " is not a regular file\n$");
    EXPECT_EQ(outNames(), std::vector<std::string>{"kept"});

    // An installer that cannot be recorded does not stay, and the list is as it was.
    std::string list;
    for (int i = 0; i < 2000; ++i)
        list += "0123456789abcdef0123456789abcdef earlier-" + std::to_string(i) + "\n";
    testing::writeFile(out / "MD5SUMS", list);
    auto underSizeLimit = [&] {
        // The installer fits under the limit; the rewritten list, one line longer, does not.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past this limit fails with an error instead of killing the
        // process, so the build can report it and exit with status 1.
        const rlimit limit = {list.size(), list.size()};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        buildInstaller(temp / "LinuxInstaller", temp / "packages.tgz", {"manifest"},
                       "LinuxInstaller", "rhel7");
    };
    EXPECT_EXIT(underSizeLimit(), ::testing::ExitedWithCode(1),
                "^\rdivuruv: Writing to " + (out / "MD5SUMS") + "\n$");
    EXPECT_EQ(outNames(), (std::vector<std::string>{"MD5SUMS", "kept"}));
    // The list is compared byte for byte with what was written before, so a partly rewritten list
    // would fail here.
    EXPECT_EQ(testing::readFile(out / "MD5SUMS"), list);

    // A list that cannot be locked stops the run before the installer is named.
    ASSERT_EQ(::unlink((out / "MD5SUMS").c_str()), 0);
    // Replacing the list with a directory makes its open fail with Is a directory, and out keeps
    // only the two entries it already had.
    ASSERT_EQ(::mkdir((out / "MD5SUMS").c_str(), 0755), 0);
    EXPECT_EXIT(buildInstaller(temp / "LinuxInstaller", temp / "packages.tgz", {"manifest"},
                               "LinuxInstaller", "rhel7"),
                ::testing::ExitedWithCode(1),
                "^\rdivuruv: open " + (out / "MD5SUMS") + ": Is a directory\n$");
    EXPECT_EQ(outNames(), (std::vector<std::string>{"MD5SUMS", "kept"}));
}

}  // namespace
}  // namespace divuruv
