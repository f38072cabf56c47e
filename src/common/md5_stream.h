#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "common/error.h"

namespace divuruv {

// MD5 over data that streams past in chunks; nothing is held but the digest state.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void update(const void* data, std::size_t size);

    // The digest as 32 lower-case hexadecimal digits. Call once, after the last update.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// MD5 text of a file, streamed; returns the text and the error, in this order. openPath,
// when given, is where the file is opened; texts name it by path.
std::pair<std::string, Error> md5OfFile(const std::string& path, const std::string& openPath = "");

}  // namespace divuruv
