#include "building/byte_sink.h"

#include <fcntl.h>

#include "common/fd_io.h"
#include "common/md5_stream.h"

namespace divuruv {

Error FdSink::put(const unsigned char* data, std::size_t size) {
    if (int failure = writeAll(fd_, data, size)) return systemError("write", path_, failure);
    return Error();
}

Error EarlyWritebackSink::put(const unsigned char* data, std::size_t size) {
    constexpr std::uint64_t writebackStep = 8 * 1024 * 1024;
    if (Error failure = FdSink::put(data, size)) return failure;
    written_ += size;
    if (written_ - started_ >= writebackStep) {
        // Only a hint, from where the last one started to the end of the file (the file may
        // hold other bytes ahead of these): the sync at the end is what counts.
        ::sync_file_range(fd(), static_cast<off_t>(started_), 0, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
    return Error();
}

Error TeeSink::put(const unsigned char* data, std::size_t size) {
    if (Error failure = first_.put(data, size)) return failure;
    return second_.put(data, size);
}

Error HashingSink::put(const unsigned char* data, std::size_t size) {
    digest_.update(data, size);
    return next_.put(data, size);
}

}  // namespace divuruv
