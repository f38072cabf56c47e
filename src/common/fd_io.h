#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace divuruv {

// Owns one file descriptor and closes it once; a close failure is not reported.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void close();

private:
    int fd_ = -1;
};

// Writes every byte, retrying short writes and interrupted calls. Returns 0 or the errno;
// ECANCELED once a stop has been requested, so that long copies end soon after a signal.
int writeAll(int fd, const void* data, std::size_t size);

// Reads up to size bytes, retrying interrupted calls. Returns the count, 0 at the end,
// or -1 with errno set (ECANCELED once a stop has been requested).
long readSome(int fd, void* data, std::size_t size);

// A 4096-byte write buffer in front of a descriptor. Errors are errno values; the first
// one sticks, and nothing is written after it.
class BufferedFdWriter {
public:
    static constexpr std::size_t bufferSize = 4096;

    explicit BufferedFdWriter(int fd) : fd_(fd) {}

    int write(std::string_view data);
    int flush();

private:
    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    std::array<char, bufferSize> buffer_{};
};

}  // namespace divuruv
