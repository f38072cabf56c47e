#pragma once

#include <cstddef>
#include <memory>

namespace divuruv {

// A byte buffer whose contents start undefined: clearing the buffers of every payload
// cost more than extracting a small payload did.
class RawBuffer {
public:
    explicit RawBuffer(size_t size)
        : data_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> data_;
    size_t size_;
};

}  // namespace divuruv
