#pragma once

#include <cstddef>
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

private:
    int fd_;
    std::string path_;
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
