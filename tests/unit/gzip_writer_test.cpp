/*
 * Tests GzipWriter over an FdSink by writing a gzip member to a file and reading it back through
 * zlib and the gzip command. start writes the member header with a stored name and time, write
 * takes data in any number of pieces, and finish ends the member. The tests check the header
 * bytes, the trailer length, round trips for text, random and mixed input, and output size against
 * zlib at level 6. A last test checks that a write error is returned again by every later call.
 */
#include "building/gzip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "scratch_dir.h"

namespace divuruv {
namespace {

using namespace std::string_literals;

TEST(GzipWriter, MemberHeaderAndRoundTrip) {
    testing::ScratchDir dir;
    std::string path = dir / "packages.tgz";
    std::string data;
    // Keeping the top byte of a 32-bit product gives varied bytes that deflate cannot shrink much.
    for (unsigned i = 0; i < 300000; ++i) data += static_cast<char>((i * 2654435761u) >> 24);

    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    {
        FdSink sink(fd, path);
        GzipWriter gzip(sink);
        // The time 0x65ba5a29 must appear in the header as the bytes 29 5a ba 65, least
        // significant first.
        ASSERT_FALSE(gzip.start("package.tar", 0x65ba5a29));
        ASSERT_FALSE(gzip.write(data.data(), 100000));
        ASSERT_FALSE(gzip.write(data.data() + 100000, data.size() - 100000));
        ASSERT_FALSE(gzip.finish());
    }
    ::close(fd);

    std::string bytes = testing::readFile(path);
    // The header with the name takes 22 bytes and the trailer takes 8, so more than 30 bytes means
    // some deflate output lies between them. For 300000 bytes of data, which is 0x000493e0, the
    // trailer ends in e0 93 04 00.
    ASSERT_GT(bytes.size(), 30u);
    // Magic, deflate, name flag only, time little-endian, extra flags 0, Unix.
    EXPECT_EQ(bytes.substr(0, 22), "\x1f\x8b\x08\x08\x29\x5a\xba\x65\x00\x03package.tar\0"s);
    EXPECT_EQ(testing::gunzipFile(path), data);
    // The trailer: length of the data modulo 2^32, little-endian.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\xe0\x93\x04\x00"s);
}

std::string randomBytes(std::size_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // A 64-bit linear congruential step whose top byte becomes each output byte, so the same
        // seed always yields the same bytes.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(seed >> 56);
    }
    return bytes;
}

std::string textBytes(std::size_t size) {
    std::string text;
    // Line numbers wrap at 977, so the text repeats often and deflate shrinks it well.
    for (unsigned line = 0; text.size() < size; ++line)
        text += "/usr/lib/orv/module-" + std::to_string(line % 977) + ".so 0644 root root\n";
    return text.substr(0, size);
}

std::size_t zlibLevel6Size(const std::string& data) {
    // compressBound sizes a buffer large enough for any input, and compress2 then lowers size to
    // the number of bytes it produced at level 6.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
    return size;
}

TEST(GzipWriter, EveryKindOfInputReadsBackAndPackageBytesStayAsSmall) {
    const std::string random = randomBytes(1 << 20, 7);
    const std::string text = textBytes(1 << 20);
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        // nearZlibLevel6 allows at most 0.5 percent over zlib's own level-6 size, muchSmaller
        // demands less than a tenth of the input, and anySize checks only the round trip.
        enum { anySize, nearZlibLevel6, muchSmaller } size;
    };
    std::vector<std::string> mixed;
    for (int i = 0; i < 8; ++i) {
        mixed.push_back(std::string(512, static_cast<char>(i)));  // a header-like block
        mixed.push_back(random.substr(i * 65536, 65536));         // stored as it is
        mixed.push_back(text.substr(i * 40000, 40000));           // compressed
        mixed.push_back(random.substr(i * 1000, 1000));           // small: compressed
    }
    std::vector<std::string> packageLike;
    for (std::size_t at = 0; at < random.size(); at += 65536)
        packageLike.push_back(random.substr(at, 65536));
    const Case cases[] = {
        {"nothing", {}, Case::anySize},
        {"text", {text}, Case::muchSmaller},
        {"package-like bytes in chunks", packageLike, Case::nearZlibLevel6},
        {"package-like bytes at once", {random}, Case::nearZlibLevel6},
        {"compressible and random bytes in turn", mixed, Case::anySize},
    };
    for (const Case& c : cases) {
        testing::ScratchDir dir;
        std::string path = dir / "packages.tgz";
        std::string data;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        {
            FdSink sink(fd, path);
            GzipWriter gzip(sink);
            ASSERT_FALSE(gzip.start("package.tar", 0));
            for (const std::string& piece : c.writes) {
                ASSERT_FALSE(gzip.write(piece.data(), piece.size())) << c.what;
                data += piece;
            }
            ASSERT_FALSE(gzip.finish()) << c.what;
        }
        ::close(fd);
        EXPECT_EQ(testing::gunzipFile(path), data) << c.what;
        EXPECT_EQ(std::system(("gzip -t " + path).c_str()), 0) << c.what;
        auto size = static_cast<double>(testing::readFile(path).size());
        if (c.size == Case::nearZlibLevel6) {
            EXPECT_LE(size, static_cast<double>(zlibLevel6Size(data)) * 1.005) << c.what;
        } else if (c.size == Case::muchSmaller) {
            EXPECT_LT(size, static_cast<double>(data.size()) / 10) << c.what;
        }
    }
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
