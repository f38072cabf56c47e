/*
 * Descriptor helpers. UniqueFd owns one descriptor and closes it. writeAll and readSome retry
 * interrupted calls and give way to a requested stop. BufferedFdWriter gathers small writes into a
 * fixed buffer that it sends through writeAll.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/stop_request.h"

namespace divuruv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

void UniqueFd::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int writeAll(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // This is checked before each write, so a stop ends a long write between chunks with
        // ECANCELED rather than an errno value from the system.
        if (stopRequested()) return ECANCELED;
        ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

long readSome(int fd, void* data, std::size_t size) {
    for (;;) {
        if (stopRequested()) {
            errno = ECANCELED;
            return -1;
        }
        ssize_t count = ::read(fd, data, size);
        // A count of 0 is end of input; -1 with any errno other than EINTR goes back to the
        // caller.
        if (count >= 0 || errno != EINTR) return static_cast<long>(count);
    }
}

int BufferedFdWriter::write(std::string_view data) {
    // error_ is sticky: after the first failure, every write and flush returns it without writing
    // anything.
    while (error_ == 0 && !data.empty()) {
        if (used_ == 0 && data.size() >= bufferSize) {
            // A full buffer's worth goes straight through, as it would after filling.
            error_ = writeAll(fd_, data.data(), bufferSize);
            data.remove_prefix(bufferSize);
            continue;
        }
        std::size_t take = std::min(bufferSize - used_, data.size());
        std::memcpy(buffer_.data() + used_, data.data(), take);
        used_ += take;
        data.remove_prefix(take);
        if (used_ == bufferSize) error_ = flush();
    }
    return error_;
}

int BufferedFdWriter::flush() {
    if (error_ == 0 && used_ > 0) {
        error_ = writeAll(fd_, buffer_.data(), used_);
        used_ = 0;
    }
    return error_;
}

}  // namespace divuruv
