#include "repository/catalogue_line.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

TEST(CatalogueLine, TrimSpace) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\v\f\r\n", ""},
        {"  rhel7/x.rpm\t ", "rhel7/x.rpm"},
        {"rhel7/a b.rpm", "rhel7/a b.rpm"},
        {"\xC2\xA0rhel7/x.rpm\xE3\x80\x80", "rhel7/x.rpm"},  // no-break and ideographic space
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width is not space
        {"x\xC2", "x\xC2"},                                          // a stray lead byte stays
    };
    for (const Case& c : cases) EXPECT_EQ(trimSpace(c.input), c.expected) << c.input;
}

TEST(CatalogueLine, NameAndVersionFromFileName) {
    struct Case {
        std::string filename;
        std::string name;
        std::string version;
    };
    const Case cases[] = {
        {"orv-agent-11.7.8.100-1.el7.x86_64.rpm", "orv-agent", "11.7.8.100"},
        {"orv-agent_11.7.8.100_amd64.deb", "orv-agent", "11.7.8.100"},
        {"orv_ktr__-_1.2.3.4.rpm", "orv_ktr", "1.2.3.4"},
        {"x.rpm", "x", ""},
        {"Orv-agent-1.2.3.4.rpm", "", "1.2.3.4"},
        {"1orv-agent.rpm", "", ""},
        {"orv2-agent-1.2.3.4.rpm", "orv", "1.2.3.4"},
        {"orv-agent-11.7.8.rpm", "orv-agent", ""},
        {"--_.rpm", "", ""},
        {"orv-agent-1.2.3.x.4.5.6.7.rpm", "orv-agent", "4.5.6.7"},
        {"orv-1.2.3.4.5.6.rpm", "orv", "1.2.3.4"},
        {"orv-0012.003.4.55555.rpm", "orv", "0012.003.4.55555"},
        {"orv-1..2.3.4.5.rpm", "orv", "2.3.4.5"},
        {"orv-\xC3\xA9-1.2.3.4.rpm", "orv", "1.2.3.4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packageName(c.filename), c.name) << c.filename;
        EXPECT_EQ(packageVersion(c.filename), c.version) << c.filename;
    }
}

}  // namespace
}  // namespace divuruv
