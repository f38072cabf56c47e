#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "building/byte_sink.h"

namespace divuruv {

// Passes bytes on to a target sink from a second thread, so that producing them
// (compressing) and consuming them (hashing, writing) overlap on two cores. Bytes travel
// in blocks, and at most a few blocks are in flight: memory stays bounded however much
// passes. The target's first error sticks and is returned by later calls.
class BackgroundSink : public ByteSink {
public:
    explicit BackgroundSink(ByteSink& target);
    ~BackgroundSink() override;
    BackgroundSink(const BackgroundSink&) = delete;
    BackgroundSink& operator=(const BackgroundSink&) = delete;

    Error put(const unsigned char* data, std::size_t size) override;
    // Waits until every byte has reached the target; the target's first error, if any.
    Error finish();

private:
    using Block = std::vector<unsigned char>;

    void hand(Block block);
    void drain();

    ByteSink& target_;
    Block filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    std::vector<Block> spare_;
    std::size_t inFlight_ = 0;  // blocks queued or being written
    bool closing_ = false;
    Error error_;
    std::thread worker_;
};

}  // namespace divuruv
