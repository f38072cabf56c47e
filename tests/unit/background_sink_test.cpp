#include "building/background_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

// Collects what reaches it; fails every put after the first `failAfter` bytes.
class CollectingSink : public ByteSink {
public:
    explicit CollectingSink(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
    Error put(const unsigned char* data, std::size_t size) override {
        if (bytes.size() + size > failAfter_) return Error("write x: No space left on device");
        bytes.append(reinterpret_cast<const char*>(data), size);
        return Error();
    }
    std::string bytes;

private:
    std::size_t failAfter_;
};

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return data;
}

TEST(BackgroundSink, EveryByteArrivesInOrder) {
    const std::string data = pattern(9 * 1024 * 1024 + 333);
    CollectingSink target;
    {
        BackgroundSink sink(target);
        std::size_t at = 0;
        for (std::size_t step = 1; at < data.size(); step = step * 7 % 300007 + 1) {
            std::size_t size = std::min(step, data.size() - at);
            ASSERT_FALSE(sink.put(reinterpret_cast<const unsigned char*>(data.data()) + at, size));
            at += size;
        }
        ASSERT_FALSE(sink.finish());
    }
    EXPECT_EQ(target.bytes.size(), data.size());
    EXPECT_TRUE(target.bytes == data);
}

TEST(BackgroundSink, TheTargetsFirstErrorSticks) {
    const std::string data = pattern(8 * 1024 * 1024);
    CollectingSink target(3 * 1024 * 1024);
    BackgroundSink sink(target);
    Error seen;
    for (std::size_t at = 0; at < data.size() && !seen; at += 65536)
        seen = sink.put(reinterpret_cast<const unsigned char*>(data.data()) + at, 65536);
    EXPECT_EQ(sink.finish().text(), "write x: No space left on device");
    EXPECT_EQ(sink.put(reinterpret_cast<const unsigned char*>("x"), 1).text(),
              "write x: No space left on device");
    EXPECT_EQ(target.bytes, data.substr(0, 3 * 1024 * 1024));
}

}  // namespace
}  // namespace divuruv
