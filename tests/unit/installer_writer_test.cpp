#include "building/installer_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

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
        runSettings().productId = "ORV11.7RU8";
        testing::writeFile(temp / "LinuxInstaller", "#!/bin/sh\nstub\n");
        testing::writeFile(temp / "packages.tgz", std::string(9000, '\x8b'));
    }

    std::vector<std::string> outNames() {
        std::vector<std::string> names;
        DIR* dir = ::opendir(out.path().c_str());
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::SettingsGuard guard;
    ScratchDir out;
    ScratchDir temp;
};

TEST_F(InstallerWriterTest, PathCarriesDirectoryLowerCaseReleaseAndMinute) {
    std::regex shape(out.path() +
                     "/LinuxInstaller_unmanaged\\.rhel7\\.orv11\\.7ru8\\.20[0-9]{2}"
                     "(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])([01][0-9]|2[0-3])[0-5][0-9]");
    std::string path = installerPathFor("LinuxInstaller_unmanaged", "rhel7");
    EXPECT_TRUE(std::regex_match(path, shape)) << path;
    // The directory keeps the catalogue's spelling.
    EXPECT_NE(installerPathFor("LinuxInstaller", "EL7").find("/LinuxInstaller.EL7.orv11.7ru8."),
              std::string::npos);
}

TEST_F(InstallerWriterTest, InstallerIsStubThenBundleMode0700AndRecorded) {
    ::umask(0077);
    testing::writeFile(out / "MD5SUMS", "0123456789abcdef0123456789abcdef earlier\n");
    std::string installer = out / "LinuxInstaller_unmanaged.rhel7.orv11.7ru8.202401311415";

    ::testing::internal::CaptureStdout();
    writeInstaller(temp / "LinuxInstaller", temp / "packages.tgz", installer, "rhel7");
    std::string printed = ::testing::internal::GetCapturedStdout();

    std::string expected = "#!/bin/sh\nstub\n" + std::string(9000, '\x8b');
    EXPECT_EQ(testing::readFile(installer), expected);
    EXPECT_EQ(testing::modeOf(installer), 0700);
    EXPECT_EQ(printed, "RHEL7 Installer: " + installer + "\n");
    EXPECT_EQ(testing::readFile(out / "MD5SUMS"),
              "0123456789abcdef0123456789abcdef earlier\n"
              "9ed1d7f73bc3129bf6a14d53e875385a "
              "LinuxInstaller_unmanaged.rhel7.orv11.7ru8.202401311415\n");
    EXPECT_EQ(outNames(),
              (std::vector<std::string>{"LinuxInstaller_unmanaged.rhel7.orv11.7ru8.202401311415",
                                        "MD5SUMS"}));
}

TEST_F(InstallerWriterTest, RewriteInTheSameMinuteReplacesTheInstaller) {
    std::string installer = out / "LinuxInstaller.rhel8.orv11.7ru8.202401311415";
    testing::writeFile(installer, std::string(50000, 'o'));
    ::testing::internal::CaptureStdout();
    writeInstaller(temp / "LinuxInstaller", temp / "packages.tgz", installer, "rhel8");
    writeInstaller(temp / "LinuxInstaller", temp / "packages.tgz", installer, "rhel8");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::readFile(installer).size(), 15u + 9000u);
    std::string sums = testing::readFile(out / "MD5SUMS");
    EXPECT_EQ(sums.substr(0, sums.size() / 2), sums.substr(sums.size() / 2));
}

TEST_F(InstallerWriterTest, FailureLeavesNeitherInstallerNorTemporaryFile) {
    // Keep the fatal exit's clean-up away from the scratch directories.
    runSettings().debug = true;
    runSettings().outDir = out / "not-there";
    std::string installer = out / "LinuxInstaller_unmanaged.rhel7.orv11.7ru8.202401311415";
    EXPECT_EXIT(writeInstaller(temp / "LinuxInstaller", temp / "gone.tgz", installer, "rhel7"),
                ::testing::ExitedWithCode(1),
                "^\rdivuruv: Error opening files for append: stat " + (temp / "gone.tgz") +
                    ": No such file or directory\n$");
    EXPECT_EXIT(writeInstaller(temp.path(), temp / "packages.tgz", installer, "rhel7"),
                ::testing::ExitedWithCode(1), " is not a regular file\n$");
    EXPECT_EQ(outNames(), std::vector<std::string>{});
}

}  // namespace
}  // namespace divuruv
