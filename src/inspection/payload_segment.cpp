#include "inspection/payload_segment.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "common/console.h"
#include "common/run_settings.h"
#include "inspection/gzip_stream.h"

namespace divuruv {
namespace {

std::string number(std::int64_t value) { return std::to_string(value); }

}  // namespace

HeaderProbe::HeaderProbe(int fd, std::int64_t start, std::int64_t checkedLength)
    : fd_(fd), start_(start), checkedLength_(checkedLength) {}

Error HeaderProbe::check(std::int64_t length) {
    if (checkedLength_ >= GzipStream::inputChunkSize || length <= checkedLength_) return Error();
    if (length <= GzipStream::inputChunkSize) {
        if (!firstFailing_) firstFailing_ = firstFailingLength();
        if (length < *firstFailing_) return Error();
    }
    checkedLength_ = length;
    return probe(length);
}

Error HeaderProbe::probe(std::int64_t length) const {
    GzipStream fresh(fd_, start_, length);
    Error error = fresh.open();
    // A header cut short fails the attempt like any cut-short member, not at once.
    if (fresh.cutShort()) return Error();
    return error;
}

// Within the first piece, failing at once only gets likelier with length, as a longer
// piece holds every shorter one: one probe of the whole piece tells whether any length up
// to it fails, and a bisection finds the shortest that does. Probing every candidate instead costs
// the square of their number when they lie close together.
std::int64_t HeaderProbe::firstFailingLength() const {
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return checkedLength_ + 1;  // probe each length then
    std::int64_t failing = std::min(GzipStream::inputChunkSize, info.st_size - start_);
    if (failing <= checkedLength_ || !probe(failing)) return none;
    std::int64_t passing = checkedLength_;
    while (failing - passing > 1) {
        const std::int64_t middle = passing + (failing - passing) / 2;
        (probe(middle) ? failing : passing) = middle;
    }
    return failing;
}

PayloadSegment::PayloadSegment(int fd, std::int64_t start, SegmentEnds& ends)
    : start_(start), ends_(ends), probe_(fd, start, ends.end() - start) {}

std::optional<std::int64_t> PayloadSegment::grow(const Error& failure) {
    if (!canGrow()) return std::nullopt;
    reportFailedSegment(start_, end(), failure);
    if (ends_.advance()) return std::nullopt;
    announceSegment(start_, end());
    // The longer attempt may fail at once where the growing one went on.
    headerFailure_ = probe_.check(length());
    if (headerFailure_) return std::nullopt;
    return length();
}

void announceSegment(std::int64_t start, std::int64_t end) {
    if (!runSettings().verbose) return;
    printOperands(
        {"Extract payload from", number(start), "to", number(end), ", size", number(end - start)});
}

void reportFailedSegment(std::int64_t start, std::int64_t end, const Error& error) {
    if (!runSettings().verbose) return;
    printOperands({"extract: error extracting payload at offset", number(start), ", size",
                   number(end - start)});
    printOperands({"Error:", error.text()});
}

void reportNotTar(const std::string& storedName, const Error& tarError) {
    if (!runSettings().verbose) return;
    printOperands({"extractPayload:", storedName, "not a tar file. error:", tarError.text()});
}

}  // namespace divuruv
