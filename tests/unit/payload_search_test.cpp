#include "inspection/payload_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "inspection_scratch.h"

namespace divuruv {
namespace {

using namespace std::string_literals;

// magic, flags, four bytes of time, extra flags, operating system
std::string header(unsigned char flags = 0x08, unsigned char extraFlags = 0, unsigned char os = 3) {
    return "\x1f\x8b\x08"s + static_cast<char>(flags) + "\x01\x02\x03\x04"s +
           static_cast<char>(extraFlags) + static_cast<char>(os);
}

TEST(IsPayloadHeader, ChecksFlagsExtraFlagsAndSystem) {
    struct Case {
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {header(), true},
        {header(0x00), true},
        {header(0x01), false},        // text
        {header(0x02), false},        // header CRC
        {header(0x04), false},        // extra field
        {header(0x18 | 0xe0), true},  // name, comment and reserved bits are not examined
        {header(0, 1), false},
        {header(0, 2), true},
        {header(0, 4), true},
        {header(0, 3), false},
        {header(0, 0, 0), true},
        {header(0, 0, 13), true},
        {header(0, 0, 14), false},
        {header(0, 0, 254), false},
        {header(0, 0, 255), true},
        {"\x1f\x8b\x09"s + header().substr(3), false},  // not deflate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPayloadHeader(reinterpret_cast<const unsigned char*>(c.bytes.data())),
                  c.accepted)
            << testing::PrintToString(c.bytes);
    }
}

class FindPayloadTest : public testing::Test {
protected:
    std::pair<std::int64_t, bool> find(const std::string& content, std::int64_t start,
                                       std::int64_t size = -1) {
        const std::string path = dir_.write("installer", content);
        const int fd = open(path.c_str(), O_RDONLY);
        auto result = findPayload(fd, start, size < 0 ? std::int64_t(content.size()) : size);
        close(fd);
        return result;
    }
    ScratchDir dir_;
};

TEST_F(FindPayloadTest, Cases) {
    using Result = std::pair<std::int64_t, bool>;
    const std::string stub =
        "#!/bin/sh\n\x7f"
        "ELF\x00\x1f\x8b"s;
    EXPECT_EQ(find(header() + "data", 0), Result(0, true));
    EXPECT_EQ(find(stub + header() + "data", 0), Result(stub.size(), true));
    EXPECT_EQ(find(stub + header(0x01) + "data", 0), Result(stub.size() + 14, false));
    // A candidate needs its whole header inside the file.
    EXPECT_EQ(find(stub + header().substr(0, 9), 0), Result(stub.size() + 9, false));
    EXPECT_EQ(find(stub + header(), 0), Result(stub.size(), true));
    EXPECT_EQ(find("ab\x1f\x8b"s, 0), Result(4, false));
    // Every position from the start counts, and nothing before it.
    const std::string two = stub + header() + "xyz" + header();
    EXPECT_EQ(find(two, std::int64_t(stub.size()) + 1), Result(stub.size() + 13, true));
    EXPECT_EQ(find(two, std::int64_t(stub.size()) + 14), Result(two.size(), false));
    // A start at or beyond the size comes back unchanged.
    EXPECT_EQ(find(two, std::int64_t(two.size())), Result(two.size(), false));
    EXPECT_EQ(find(two, std::int64_t(two.size()) + 5), Result(two.size() + 5, false));
    // Only positions below the given size are candidates.
    EXPECT_EQ(find(two, 0, std::int64_t(stub.size())), Result(stub.size(), false));
    EXPECT_EQ(find("", 0), Result(0, false));
    // Headers cut by the end of what one read brings in are still seen whole.
    for (size_t at : {65536 - 9, 65536 - 3, 65536 - 2, 65536 - 1, 65536}) {
        const std::string text(at, 'a');
        EXPECT_EQ(find(text + header() + "data", 0), Result(at, true)) << at;
        EXPECT_EQ(find(text + header(0x04) + "data", 0), Result(at + 14, false)) << at;
    }
}

// The search jumps between magic bytes through a window; compare it with the plain
// position-by-position walk on data dense with near-miss headers, across window edges.
TEST_F(FindPayloadTest, AgreesWithAWalkOverEveryPosition) {
    std::mt19937 random(7);
    std::string data(300 * 1024, '\0');
    for (char& byte : data) byte = static_cast<char>(random() & 0xff);
    // Thousands of magic sequences, about one in five with acceptable header bytes.
    for (int i = 0; i < 3000; ++i) {
        const size_t at = random() % (data.size() - 3);
        const bool good = random() % 5 == 0;
        std::string h = header(good ? 0x08 : static_cast<unsigned char>(random() & 0xff),
                               good ? 2 : static_cast<unsigned char>(random() & 0xff),
                               good ? 255 : static_cast<unsigned char>(random() & 0xff));
        h.resize(std::min(h.size(), data.size() - at));
        data.replace(at, h.size(), h);
    }
    // Headers straddling the search window's edges and the end of the file.
    for (size_t at : {size_t(65536 - 9), size_t(65536 - 2), size_t(131072 - 5)}) {
        data.replace(at, 10, header());
    }
    data.replace(data.size() - 10, 10, header());
    const std::string path = dir_.write("installer", data);
    const int fd = open(path.c_str(), O_RDONLY);
    const std::int64_t size = std::int64_t(data.size());
    auto walk = [&](std::int64_t p) -> std::pair<std::int64_t, bool> {
        for (; p < size; ++p) {
            if (size - p < 3) return {size, false};
            if (size - p >= 10 &&
                isPayloadHeader(reinterpret_cast<const unsigned char*>(data.data() + p))) {
                return {p, true};
            }
        }
        return {p, false};
    };
    std::int64_t start = 0;
    int found = 0;
    while (true) {
        auto expected = walk(start);
        ASSERT_EQ(findPayload(fd, start, size), expected) << "from " << start;
        if (!expected.second) break;
        ++found;
        start = expected.first + 1;
    }
    for (std::int64_t s :
         {std::int64_t(65536 - 9), std::int64_t(131072 - 6), size - 12, size - 3}) {
        EXPECT_EQ(findPayload(fd, s, size), walk(s)) << "from " << s;
    }
    close(fd);
    EXPECT_GE(found, 400);
}

}  // namespace
}  // namespace divuruv
