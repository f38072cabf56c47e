#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace divuruv {

// A thread that works ahead of the main flow. Whatever ends the process stops every helper
// and waits for it first (stopHelperThreads), so that nothing a helper writes outlives the
// clean-up. The work hands results over under mutex() and waits on wakeup(), which a stop
// also wakes.
class HelperThread {
public:
    HelperThread();
    ~HelperThread();  // stops the work and waits for it
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs work on a new thread; false when no thread could be started.
    bool start(std::function<void()> work);

    // Asks the work to stop: in its thread every chunked read and write fails with
    // ECANCELED from now on, and whoever waits on wakeup() is woken.
    void stop();
    bool stopping() const { return stopping_.load(); }

    std::mutex& mutex() { return mutex_; }
    std::condition_variable& wakeup() { return wakeup_; }

private:
    friend void stopHelperThreads();
    void join();

    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Stops every running helper thread and waits for it. Safe from any thread but a helper's.
void stopHelperThreads();

}  // namespace divuruv
