#include "building/byte_sink.h"

#include "common/fd_io.h"
#include "common/md5_stream.h"

namespace divuruv {

Error FdSink::put(const unsigned char* data, std::size_t size) {
    if (int failure = writeAll(fd_, data, size)) return systemError("write", path_, failure);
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
