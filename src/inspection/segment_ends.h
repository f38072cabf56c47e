#pragma once

#include <cstdint>

#include "common/error.h"

namespace divuruv {

// The places where the pending payload's segment may end: each candidate after the
// first one in turn, then the end of the file. Found one at a time, on demand, so the
// file is searched once however often a segment grows.
class SegmentEnds {
public:
    // The first search starts at searchFrom.
    SegmentEnds(int fd, std::int64_t fileSize, std::int64_t searchFrom);

    // Moves to the next end. The error "Unexpected error in findPayload" when the file
    // cannot be read; it sticks.
    Error advance();

    std::int64_t end() const { return end_; }
    // Whether the end is the end of the file, so that no longer segment exists.
    bool last() const { return last_; }
    bool failed() const { return failed_; }
    // "Unexpected error in findPayload" once a search has failed, else nothing.
    Error failure() const;

private:
    int fd_;
    std::int64_t fileSize_;
    std::int64_t searchFrom_;
    std::int64_t end_ = 0;
    bool last_ = false;
    bool failed_ = false;
};

}  // namespace divuruv
