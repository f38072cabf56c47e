/*
 * Buffers bytes into 1 MiB blocks on the caller's thread and writes them to the target on a worker
 * thread started by the constructor. put fills filling_, and hand queues each full block under
 * mutex_. drain writes each queued block outside the lock, then returns the emptied block to
 * spare_ so hand can reuse its memory. finish queues the partial block, sets closing_ and joins
 * the worker; the destructor calls it as well.
 */
#include "building/background_sink.h"

#include <algorithm>
#include <utility>

namespace divuruv {

namespace {

constexpr std::size_t blockSize = 1024 * 1024;
constexpr std::size_t maxInFlight = 4;

}  // namespace

// worker_ is declared last, so the thread starts only after the mutex, queue and flags it uses are
// constructed.
BackgroundSink::BackgroundSink(ByteSink& target) : target_(target), worker_([this] { drain(); }) {
    filling_.reserve(blockSize);
}

BackgroundSink::~BackgroundSink() { finish(); }

Error BackgroundSink::put(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        std::size_t take = std::min(size, blockSize - filling_.size());
        filling_.insert(filling_.end(), data, data + take);
        data += take;
        size -= take;
        // hand takes filling_ and leaves a fresh or recycled buffer in it before returning.
        if (filling_.size() == blockSize) hand(std::move(filling_));
    }
    std::lock_guard lock(mutex_);
    // A worker error shows here one call late, because the bytes just given may still be queued.
    return error_;
}

void BackgroundSink::hand(Block block) {
    std::unique_lock lock(mutex_);
    // This is the back-pressure: the producer stalls while four blocks are queued or being
    // written.
    changed_.wait(lock, [this] { return inFlight_ < maxInFlight; });
    if (error_) {
        // Nothing more reaches the target after its first error.
        block.clear();
        filling_ = std::move(block);
        return;
    }
    queue_.push_back(std::move(block));
    ++inFlight_;
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = Block();
        filling_.reserve(blockSize);
    }
    changed_.notify_all();
}

void BackgroundSink::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        // The queue is empty here only when closing_ is set, so every queued block is written
        // before the worker ends.
        if (queue_.empty()) return;
        Block block = std::move(queue_.front());
        queue_.pop_front();
        Error failure;
        if (!error_) {
            // The lock is dropped while writing, so put can fill the next block at the same time.
            lock.unlock();
            failure = target_.put(block.data(), block.size());
            lock.lock();
        }
        if (failure && !error_) error_ = failure;
        block.clear();
        spare_.push_back(std::move(block));
        --inFlight_;
        changed_.notify_all();
    }
}

Error BackgroundSink::finish() {
    // Once the first call has joined the worker, later calls (such as the destructor's) only
    // return the stored error.
    if (worker_.joinable()) {
        if (!filling_.empty()) hand(std::move(filling_));
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace divuruv
