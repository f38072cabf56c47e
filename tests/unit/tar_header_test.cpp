#include "building/tar_header.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

using namespace std::string_literals;

// A 512-byte block with the given bytes at the given offsets and zeros elsewhere.
std::string block(std::initializer_list<std::pair<std::size_t, std::string>> fields) {
    std::string bytes(512, '\0');
    for (const auto& [offset, text] : fields) bytes.replace(offset, text.size(), text);
    return bytes;
}

// A regular-file header as written for every bundle entry; the checksums were worked out
// independently of the writer.
std::string fileBlock(const std::string& name, const std::string& size, const std::string& mtime,
                      const std::string& checksum) {
    return block({{0, name},
                  {100, "0000640\0"s},
                  {108, "0000000\0"s},
                  {116, "0000000\0"s},
                  {124, size},
                  {136, mtime},
                  {148, checksum},
                  {156, "0"},
                  {257, "ustar  \0"s},
                  {329, "0000000\0"s},
                  {337, "0000000\0"s}});
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST(TarEntryHeader, SingleBlockHeaders) {
    struct Case {
        std::string name;
        std::int64_t size;
        std::int64_t mtime;
        std::string expected;
    };
    const Case cases[] = {
        {"manifest", 183, 1706710505,
         fileBlock("manifest", "00000000267\0"s, "14556452751\0"s, "010754\0 "s)},
        // A name of exactly 100 bytes fills the field with no NUL and needs no long name.
        {std::string(100, 'x'), 0, 0,
         fileBlock(std::string(100, 'x'), "00000000000\0"s, "00000000000\0"s, "036471\0 "s)},
        // The largest size that octal holds, then 8 GiB in base 256.
        {"max.rpm", 8589934591, 0,
         fileBlock("max.rpm", "77777777777\0"s, "00000000000\0"s, "010551\0 "s)},
        {"big.rpm", 8589934592, 1706710505,
         fileBlock("big.rpm", "\x80\0\0\0\0\0\0\x02\0\0\0\0"s, "14556452751\0"s, "007647\0 "s)},
        // A time before 1970 cannot be octal either: two's complement in base 256.
        {"old", 1, -1, fileBlock("old", "00000000001\0"s, std::string(12, '\xff'), "014575\0 "s)},
    };
    for (const Case& c : cases) {
        std::string actual = tarEntryHeader(c.name, c.size, c.mtime);
        EXPECT_EQ(hexOf(actual), hexOf(c.expected)) << c.name.substr(0, 20);
    }
}

TEST(TarEntryHeader, LongNameGoesAheadInGnuLongNameEntry) {
    std::string name = "p/" + std::string(148, 'a') + ".rpm";  // 154 bytes
    std::string expected =
        block({{0, "././@LongLink"},
               {100, "0000000\0"s},
               {108, "0000000\0"s},
               {116, "0000000\0"s},
               {124, "00000000233\0"s},  // 155: the name and its NUL
               {136, "00000000000\0"s},
               {148, "011213\0 "s},
               {156, "L"},
               {257, "ustar  \0"s},
               {329, "0000000\0"s},
               {337, "0000000\0"s}}) +
        block({{0, name}}) +
        fileBlock(name.substr(0, 100), "00000010000\0"s, "14524770400\0"s, "032075\0 "s);
    EXPECT_EQ(hexOf(tarEntryHeader(name, 4096, 1700000000)), hexOf(expected));
}

}  // namespace
}  // namespace divuruv
