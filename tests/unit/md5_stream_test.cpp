/*
 * Md5Stream takes data through any number of update calls, and hexDigest returns the digest as
 * lowercase hex. The test checks that the digest of the same data is the same however it is split.
 * The 43-byte text read in chunks of 7 ends with a final 1-byte chunk.
 */
#include "common/md5_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace divuruv {
namespace {

std::string md5InChunks(const std::string& data, std::size_t chunk) {
    Md5Stream md5;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
        md5.update(data.data() + pos, std::min(chunk, data.size() - pos));
    }
    return md5.hexDigest();
}

TEST(Md5Stream, KnownDigestsWhateverTheChunking) {
    // With empty data the loop never calls update, so this is the digest of nothing.
    EXPECT_EQ(md5InChunks("", 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5InChunks("abc", 1), "900150983cd24fb0d6963f7d28e17f72");
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t chunk : {1u, 7u, 64u, 1000u}) {
        EXPECT_EQ(md5InChunks(text, chunk), "9e107d9d372bb6826bd81d3542a419d6") << chunk;
    }
}

}  // namespace
}  // namespace divuruv
