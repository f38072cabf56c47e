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
        {"a\xc2\xa0"
         "b",
         "\"a\\u00a0b\""},
        {"\xe2\x80\x8b", "\"\\u200b\""},
        {"\xee\x80\x80", "\"\\ue000\""},
        {"\xef\xbf\xbe", "\"\\ufffe\""},
        {"\xf4\x8f\xbf\xbd", "\"\\U0010fffd\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xe3\x80\x80", "\"\\u3000\""},
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
        {"\xc0\xaf", "\"\\xc0\\xaf\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteText(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace divuruv
