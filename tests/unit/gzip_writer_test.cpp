#include "building/gzip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using namespace std::string_literals;

TEST(GzipWriter, MemberHeaderAndRoundTrip) {
    testing::ScratchDir dir;
    std::string path = dir / "packages.tgz";
    std::string data;
    for (unsigned i = 0; i < 300000; ++i) data += static_cast<char>((i * 2654435761u) >> 24);

    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    {
        FdSink sink(fd, path);
        GzipWriter gzip(sink);
        ASSERT_FALSE(gzip.start("package.tar", 0x65ba5a29));
        ASSERT_FALSE(gzip.write(data.data(), 100000));
        ASSERT_FALSE(gzip.write(data.data() + 100000, data.size() - 100000));
        ASSERT_FALSE(gzip.finish());
    }
    ::close(fd);

    std::string bytes = testing::readFile(path);
    ASSERT_GT(bytes.size(), 30u);
    // Magic, deflate, name flag only, time little-endian, extra flags 0, Unix.
    EXPECT_EQ(bytes.substr(0, 22), "\x1f\x8b\x08\x08\x29\x5a\xba\x65\x00\x03package.tar\0"s);
    EXPECT_EQ(testing::gunzipFile(path), data);
    // The trailer: length of the data modulo 2^32, little-endian.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\xe0\x93\x04\x00"s);
}

TEST(GzipWriter, WriteFailureSticks) {
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    FdSink sink(fd, "/dev/full");
    GzipWriter gzip(sink);
    const std::string full = "write /dev/full: No space left on device";
    // The member header is the first write.
    EXPECT_EQ(gzip.start("package.tar", 0).text(), full);
    EXPECT_EQ(gzip.write("abc", 3).text(), full);
    EXPECT_EQ(gzip.finish().text(), full);
    ::close(fd);
}

}  // namespace
}  // namespace divuruv
