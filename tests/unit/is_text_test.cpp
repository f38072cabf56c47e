#include <gtest/gtest.h>

#include <string>

#include "inspection/installer_check.h"

namespace divuruv {
namespace {

TEST(IsText, JudgesTheFirstKilobyteCharacterByCharacter) {
    using namespace std::string_literals;
    struct Case {
        std::string sample;
        bool text;
    };
    const Case cases[] = {
        {"", true},
        {"\x00\x01\x02"s, true},  // under four bytes nothing is judged
        {"abc\x00"s, true},       // a character in the last three bytes is never judged
        {"\x00"
         "abc"s,
         false},
        {"line\r\nnext", false},
        {"tab\there\nform\ffeed", true},
        {"ab\x0b"
         "cdef",
         false},               // vertical tab
        {"ab\x1b[0m", false},  // escape
        {"ab\x7f"
         "cdef",
         true},  // DEL passes
        {"ab\xc2\x80"
         "cdef",
         true},  // a C1 control passes
        {"caf\xc3\xa9 au lait", true},
        {"\xff"
         "abcd",
         false},
        {"\x80"
         "abcd",
         false},  // stray continuation byte
        {"\xc0\x80"
         "abcd",
         false},  // overlong NUL
        {"\xed\xa0\x80"
         "abcd",
         false},  // encoded surrogate
        {"\xef\xbf\xbd"
         "abcd",
         false},  // a genuine U+FFFD
        {"\xe2\x82"
         "abcdef",
         false},                                            // sequence cut short mid-sample
        {"abcdefg\xe2\x82", true},                          // cut short by the sample's end
        {std::string(1020, 'a') + "\x00"s + "aaa", false},  // last judged offset of 1024
        {std::string(1021, 'a') + "\x00"s + "aa", true},
        {std::string(1023, 'a') + "\xc3\xa9", true},           // the 1024th byte splits a character
        {std::string(1024, 'a') + "\x00\x00\x00\x00"s, true},  // beyond the first kilobyte
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsText(c.sample), c.text) << testing::PrintToString(c.sample.substr(0, 40));
}

}  // namespace
}  // namespace divuruv
