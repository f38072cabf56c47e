#include "inspection/payload_segment.h"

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
    checkedLength_ = length;
    GzipStream probe(fd_, start_, length);
    Error error = probe.open();
    // A header cut short fails the attempt like any cut-short member, not at once.
    if (probe.cutShort()) return Error();
    return error;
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
