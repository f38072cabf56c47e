#include "inspection/payload_segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "common/fd_io.h"
#include "inspection/gzip_stream.h"
#include "scratch_dir.h"

namespace divuruv {
namespace {

using namespace std::string_literals;

// What a decompressor started afresh over [0, length) fails with at once, if anything.
Error freshStart(int fd, std::int64_t length) {
    GzipStream stream(fd, 0, length);
    Error error = stream.open();
    return stream.cutShort() ? Error() : error;
}

// The probe answers, length after growing length, as a fresh start over each would: it
// may skip decompressing, never change the answer.
TEST(HeaderProbe, AnswersAsAFreshStartAtEveryLength) {
    const std::string header = "\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03"s + "name\0"s;
    // A stored block, then one whose length and its complement disagree; and a last
    // stored block whose trailer has not come yet, which is cut short, not wrong.
    const std::string broken = header + "\x00\x05\x00\xfa\xff"s + "hello" +
                               "\x00\x05\x00\x00\x00"s + std::string(200, 'x');
    const std::string sound = header + "\x01\x05\x00\xfa\xff"s + "hello";
    struct Case {
        std::string bytes;
        bool failsAtOnce;
    };
    for (const auto& [bytes, failsAtOnce] : {Case{broken, true}, Case{sound, false}}) {
        testing::ScratchDir dir;
        testing::writeFile(dir / "member", bytes);
        UniqueFd fd(::open((dir / "member").c_str(), O_RDONLY | O_CLOEXEC));
        for (std::int64_t checked : {0, 12}) {
            HeaderProbe probe(fd.get(), 0, checked);
            for (std::int64_t length = checked + 1; length <= std::int64_t(bytes.size());
                 ++length) {
                EXPECT_EQ(probe.check(length).text(), freshStart(fd.get(), length).text())
                    << "length " << length << " after " << checked;
            }
        }
        // The broken member fails at once from some length on, the sound one never.
        EXPECT_EQ(static_cast<bool>(freshStart(fd.get(), std::int64_t(bytes.size()))), failsAtOnce);
    }
}

}  // namespace
}  // namespace divuruv
