#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "inspection/segment_ends.h"

namespace divuruv {

// Whether a fresh decompressor fails at once over [start, start + length). It reads its
// first input in one piece and may run from the member header on into the data, so a
// longer segment can fail there where a shorter one did not. Lengths past that first
// piece all start alike and are not read again.
class HeaderProbe {
public:
    // Lengths up to checkedLength are known not to fail at once.
    HeaderProbe(int fd, std::int64_t start, std::int64_t checkedLength);

    // The error that a fresh start over length bytes fails with at once, if any.
    Error check(std::int64_t length);

private:
    Error probe(std::int64_t length) const;
    std::int64_t firstFailingLength() const;

    int fd_;
    std::int64_t start_;
    std::int64_t checkedLength_;
    std::optional<std::int64_t> firstFailing_;  // the shortest length that fails at once
};

// The stretch of the installer offered as one payload: from its start to the current of
// the ends that SegmentEnds finds. Each growth to the next end stands for a failed
// attempt and a longer one after it; the lines that trace them are printed in verbose
// mode, as they would be for attempts made one after the other.
class PayloadSegment {
public:
    PayloadSegment(int fd, std::int64_t start, SegmentEnds& ends);

    std::int64_t start() const { return start_; }
    std::int64_t end() const { return ends_.end(); }
    std::int64_t length() const { return ends_.end() - start_; }

    // Whether a longer segment is still to be tried.
    bool canGrow() const { return !ends_.last() && !ends_.failed() && !headerFailure_; }

    // Ends the current attempt as failed with failure and reaches on to the next end.
    // The new length, or nothing when the segment cannot grow: no end is left, the
    // search failed, or every attempt from here on fails on its member header
    // (headerFailure).
    std::optional<std::int64_t> grow(const Error& failure);

    // The error that a fresh decompressor meets while it reads the member header of
    // the longer segment, when there is one; the longer attempt fails at once with it.
    const Error& headerFailure() const { return headerFailure_; }

    bool searchFailed() const { return ends_.failed(); }

private:
    std::int64_t start_;
    SegmentEnds& ends_;
    HeaderProbe probe_;
    Error headerFailure_;
};

// The verbose lines of the attempts.
void announceSegment(std::int64_t start, std::int64_t end);
void reportFailedSegment(std::int64_t start, std::int64_t end, const Error& error);
void reportNotTar(const std::string& storedName, const Error& tarError);

}  // namespace divuruv
