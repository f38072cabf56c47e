#include "common/run_report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace divuruv {
namespace {

TEST(RunReport, PathFromTheEnvironmentIsAbsolute) {
    const std::map<std::string, std::string, std::less<>> cases = {
        {"", ""}, {"/tmp//r.json", "/tmp/r.json"}, {"sub/../r.json", "r.json"}};
    for (const auto& [value, expected] : cases) {
        static const std::string* current = nullptr;
        current = &value;
        const std::string path =
            reportPathFromEnvironment([](const char*) -> const char* { return current->c_str(); });
        if (expected.empty() || expected.front() == '/') {
            EXPECT_EQ(path, expected) << value;
        } else {
            ASSERT_FALSE(path.empty()) << value;
            EXPECT_EQ(path.front(), '/') << value;
            EXPECT_TRUE(path.ends_with("/" + expected)) << path;
        }
    }
    EXPECT_EQ(reportPathFromEnvironment([](const char*) -> const char* { return nullptr; }), "");
}

// File names need not be UTF-8; the report stays valid JSON with U+FFFD in their place.
TEST(RunReport, NamesThatAreNotUtf8AreReplaced) {
    RunSettings settings;
    settings.commandName = "download";
    settings.commandMode = CommandMode::download;
    settings.tempDir = "/out/tmp1";
    settings.needRepo = settings.needProduct = settings.needPlatform = false;
    reportInstaller("rhel7", "/out/Linux\xff", 10, std::string(32, 'a'));
    const std::string text = runReportText(settings, 0);
    EXPECT_NE(text.find("\"path\": \"/out/Linux\xef\xbf\xbd\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"packages\": []"), std::string::npos) << text;
}

}  // namespace
}  // namespace divuruv
