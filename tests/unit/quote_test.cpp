#include "common/quote.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

TEST(QuoteText, EscapesLikeTheQuotedForm) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"rhel7", "\"rhel7\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"tab\there", "\"tab\\there\""},
        {"nl\n", "\"nl\\n\""},
        {std::string("\x01", 1), "\"\\x01\""},
        {"\x7f", "\"\\x7f\""},
        {"\xff", "\"\\xff\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xc2\x80", "\"\\u0080\""},
        {"100%s", "\"100%s\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteText(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace divuruv
