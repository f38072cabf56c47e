#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/error.h"

namespace divuruv {

class Md5Stream;

// Where a writer's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Error put(const unsigned char* data, std::size_t size) = 0;
};

// Writes every byte to one descriptor; path only names the file in error texts.
class FdSink : public ByteSink {
public:
    FdSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Error put(const unsigned char* data, std::size_t size) override;

protected:
    int fd() const { return fd_; }

private:
    int fd_;
    std::string path_;
};

// An FdSink for a file that is synced once whole: it starts the disk writes of every few
// MiB as they pass, so that the final sync has little left to wait for.
class EarlyWritebackSink : public FdSink {
public:
    using FdSink::FdSink;
    Error put(const unsigned char* data, std::size_t size) override;

private:
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;  // bytes whose writeback has been started
};

// Passes every byte on to two sinks, in this order.
class TeeSink : public ByteSink {
public:
    TeeSink(ByteSink& first, ByteSink& second) : first_(first), second_(second) {}
    Error put(const unsigned char* data, std::size_t size) override;

private:
    ByteSink& first_;
    ByteSink& second_;
};

// Runs every byte through a digest on its way to the next sink.
class HashingSink : public ByteSink {
public:
    HashingSink(Md5Stream& digest, ByteSink& next) : digest_(digest), next_(next) {}
    Error put(const unsigned char* data, std::size_t size) override;

private:
    Md5Stream& digest_;
    ByteSink& next_;
};

}  // namespace divuruv
