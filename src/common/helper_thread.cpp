/*
 * Keeps a registry of every live HelperThread under one mutex, so that stopHelperThreads can stop
 * and join them all. Construction registers an object, start launches its work with the stop flag
 * watched while it runs, and destruction stops, joins and unregisters it, all under the registry
 * lock.
 */
#include "common/helper_thread.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "common/stop_request.h"

namespace divuruv {
namespace {

std::mutex registryMutex;
std::vector<HelperThread*> running;

}  // namespace

HelperThread::HelperThread() {
    std::lock_guard lock(registryMutex);
    running.push_back(this);
}

HelperThread::~HelperThread() {
    // Under the registry's lock, so that an ending in another thread never joins along.
    std::lock_guard lock(registryMutex);
    stop();
    join();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
}

bool HelperThread::start(std::function<void()> work) {
    // The registry stays locked so that no thread is created while stopHelperThreads walks the
    // list.
    std::lock_guard lock(registryMutex);
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            watchThreadStop(&stopping_);
            work();
            watchThreadStop(nullptr);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HelperThread::stop() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under mutex_ means a waiter that checks stopping() under that mutex
        // cannot miss the notify that follows.
        stopping_ = true;
    }
    wakeup_.notify_all();
}

void HelperThread::join() {
    // A thread cannot join itself, so when the destructor runs on the helper's own thread, the
    // helper is left unjoined.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void stopHelperThreads() {
    std::lock_guard lock(registryMutex);
    for (HelperThread* helper : running) {
        helper->stop();
        helper->join();
    }
}

}  // namespace divuruv
