/*
 * Walks through the candidate segment ends of a payload in order. Each advance asks findPayload
 * for the next candidate from searchFrom_. Once no further candidate exists, the end becomes the
 * file size and further advances leave it there.
 */
#include "inspection/segment_ends.h"

#include "inspection/payload_search.h"

namespace divuruv {

SegmentEnds::SegmentEnds(int fd, std::int64_t fileSize, std::int64_t searchFrom)
    : fd_(fd), fileSize_(fileSize), searchFrom_(searchFrom) {}

Error SegmentEnds::advance() {
    if (!failed_ && !last_) {
        const auto [next, more] = findPayload(fd_, searchFrom_, fileSize_);
        // A negative position from findPayload marks a read failure, and failed_ then stops every
        // later search.
        failed_ = next < 0;
        if (!failed_) {
            end_ = more ? next : fileSize_;
            last_ = !more;
            // No candidate is looked for inside the header just found.
            searchFrom_ = next + memberHeaderSize;
        }
    }
    return failure();
}

Error SegmentEnds::failure() const {
    return failed_ ? Error("Unexpected error in findPayload") : Error();
}

}  // namespace divuruv
