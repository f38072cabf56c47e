#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "repository/progress_meter.h"
#include "repository/transfer.h"
#include "repository/transfer_rate.h"

namespace divuruv {

struct TransferJob {
    std::string url;
    std::string localPath;
    // Its failure holds no later job back: the caller meets it only after theirs.
    bool failsLast = false;
};

// Runs a list of transfers, up to DIVURUV_PARALLEL at once over one shared set of
// connections, retrying transient failures, and hands their results back in list order.
// Jobs start in list order as places free up; none starts after one that has failed
// for good (unless it fails last), since its failure ends the caller's work.
class TransferQueue {
public:
    explicit TransferQueue(const std::vector<TransferJob>& jobs);
    ~TransferQueue();  // stops what still runs
    TransferQueue(const TransferQueue&) = delete;
    TransferQueue& operator=(const TransferQueue&) = delete;

    // Drives every transfer until job index has its final result: the error, or the
    // MD5 text of the file now at its local path. showProgress false keeps the progress
    // meter off, for a job awaited ahead of its place in the output.
    std::pair<Error, std::string> await(std::size_t index, bool showProgress = true);

    // Stops every transfer still running and removes their partial files, and the files
    // of transfers that finished but were not handed back yet: what is left is what
    // fetching one file after the other would have left.
    void abort();

private:
    using Clock = std::chrono::steady_clock;
    enum class State { pending, running, waiting, done };

    struct Job {
        std::unique_ptr<Transfer> transfer;
        std::string localPath;
        std::string name;
        bool failsLast = false;
        State state = State::pending;
        CURL* handle = nullptr;
        int attempt = 0;
        Clock::time_point retryAt;
        Error error;
        std::string md5;
        bool handedBack = false;
    };

    void startDue();
    void start(std::size_t index);
    void collectFinished();
    void finishAttempt(Job& job, CURLcode result);
    void noteFailure(std::size_t index);
    int pollTimeoutMs() const;
    bool occupiesPlace(const Job& job) const;
    void drawProgress(ProgressMeter& meter, const Job& job);
    std::optional<OverallProgress> overallProgress();

    std::vector<Job> jobs_;
    std::size_t firstFailure_;
    std::size_t awaited_ = 0;
    TransferRate overallRate_;  // every byte that arrives, over the last few seconds
};

}  // namespace divuruv
