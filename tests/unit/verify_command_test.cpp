#include "divuruv/verify_command.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

class VerifyCommand : public ::testing::Test {
protected:
    void SetUp() override { runSettings() = RunSettings(); }
    void TearDown() override { runSettings() = RunSettings(); }
};

TEST_F(VerifyCommand, MapsWordsToCommands) {
    struct Case {
        std::string word;
        std::string name;
        CommandMode mode;
    };
    const Case cases[] = {
        {"ls", "list", CommandMode::list},         {"list", "list", CommandMode::list},
        {"dl", "download", CommandMode::download}, {"download", "download", CommandMode::download},
        {"um", "download", CommandMode::download}, {"unmanaged", "download", CommandMode::download},
    };
    for (const Case& c : cases) {
        CommandChoice choice = verifyCommand(c.word, "");
        EXPECT_FALSE(choice.error) << c.word;
        EXPECT_EQ(choice.name, c.name);
        EXPECT_EQ(choice.mode, c.mode);
    }
    const RunSettings& settings = runSettings();
    EXPECT_TRUE(settings.needRepo && settings.needProduct && settings.needPlatform);
    EXPECT_EQ(settings.tempPattern, "tmp");
    EXPECT_EQ(settings.installerPath, "");
}

TEST_F(VerifyCommand, RefusesUnknownWordsAndStrayArguments) {
    struct Case {
        std::string word;
        std::string argument;
        std::string error;
    };
    const Case cases[] = {
        {"DL", "", "Invalid command: DL\nRun -help to see usage"},
        {"lis%s", "", "Invalid command: lis%s\nRun -help to see usage"},
        {"", "", "Invalid command: \nRun -help to see usage"},
        {"ls", "x",
         "Only one command allowed. Unknown command argument: x\nRun -help to see usage"},
        {"download", "--platform",
         "Only one command allowed. Unknown command argument: --platform\nRun -help to see usage"},
        // The stray argument wins over the unknown word.
        {"bogus", "extra",
         "Only one command allowed. Unknown command argument: extra\nRun -help to see usage"},
    };
    for (const Case& c : cases) {
        CommandChoice choice = verifyCommand(c.word, c.argument);
        EXPECT_EQ(choice.error.text(), c.error) << c.word << " " << c.argument;
    }
    EXPECT_EQ(verifyCommand("bogus", "").name, "");
}

TEST_F(VerifyCommand, ExtractNeedsNoRepositorySettings) {
    verifyCommand("ex", "");
    const RunSettings& settings = runSettings();
    EXPECT_FALSE(settings.needRepo || settings.needProduct || settings.needPlatform);
    EXPECT_EQ(settings.tempPattern, "ext");
}

// verify takes installers after its word, checked as it runs: none is refused here, and
// nothing about a repository is needed.
TEST_F(VerifyCommand, VerifyTakesInstallersAndNeedsNoRepository) {
    for (const std::string word : {"vf", "verify"}) {
        runSettings() = RunSettings();
        CommandChoice choice = verifyCommand(word, "./no-such-installer");
        EXPECT_FALSE(choice.error) << choice.error.text();
        EXPECT_EQ(choice.name, "verify");
        EXPECT_EQ(choice.mode, CommandMode::verify);
        const RunSettings& settings = runSettings();
        EXPECT_FALSE(settings.needRepo || settings.needProduct || settings.needPlatform);
        EXPECT_EQ(settings.installerPath, "");
    }
}

}  // namespace
}  // namespace divuruv
