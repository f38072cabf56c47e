/*
 * Runs a list of HTTP downloads through one libcurl multi handle, starting jobs in list order up
 * to the parallel limit and retrying transient failures after a wait. await drives everything:
 * each pass starts what startDue allows, polls the multi handle and hands finished easy handles to
 * finishAttempt, until the awaited job is done. Each Job goes from pending to running, possibly to
 * waiting and back, and finally to done. firstFailure_ and awaited_ together bound how far down
 * the list new jobs may start.
 */
#include "repository/transfer_queue.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "common/console.h"
#include "common/path_clean.h"
#include "common/run_settings.h"
#include "common/stop_request.h"
#include "repository/progress_meter.h"
#include "repository/retry_policy.h"

namespace divuruv {
namespace {

// What every transfer of the run shares: one multi handle, whose connection cache keeps
// connections open from one transfer to the next, TLS sessions, and easy handles that
// have finished. Deliberately never freed: the interrupt watcher may end the process
// while a transfer is running.
struct Connections {
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;
};

// Built once on first use; a failed curl_multi_init leaves multi null, which start reports as a
// job error.
Connections& connections() {
    static Connections* const shared = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* created = new Connections;
        created->multi = curl_multi_init();
        if (created->multi != nullptr) {
            curl_multi_setopt(created->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        }
        created->share = curl_share_init();
        if (created->share != nullptr) {
            curl_share_setopt(created->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(created->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        return created;
    }();
    return *shared;
}

// A reused handle is reset so no option of its previous transfer carries into the next. The reset
// also drops its share setting, which is why the share is set again below.
CURL* takeHandle() {
    Connections& shared = connections();
    CURL* handle = nullptr;
    if (!shared.idle.empty()) {
        handle = shared.idle.back();
        shared.idle.pop_back();
        curl_easy_reset(handle);
    } else {
        handle = curl_easy_init();
    }
    if (handle != nullptr && shared.share != nullptr) {
        curl_easy_setopt(handle, CURLOPT_SHARE, shared.share);
    }
    return handle;
}

// Handles are parked, not cleaned up, so a later takeHandle can reuse them.
void releaseHandle(CURL* handle) {
    curl_multi_remove_handle(connections().multi, handle);
    connections().idle.push_back(handle);
}

}  // namespace

TransferQueue::TransferQueue(const std::vector<TransferJob>& jobs)
    : jobs_(jobs.size()), firstFailure_(std::numeric_limits<std::size_t>::max()) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs_[i].transfer = std::make_unique<Transfer>(jobs[i].url, jobs[i].localPath);
        jobs_[i].localPath = jobs[i].localPath;
        jobs_[i].name = baseName(jobs[i].localPath);
        jobs_[i].failsLast = jobs[i].failsLast;
    }
    overallRate_.restart(Clock::now());
}

TransferQueue::~TransferQueue() { abort(); }

// Raising awaited_ lets startDue reach this job even when it lies past a failure that would
// otherwise stop new starts.
std::pair<Error, std::string> TransferQueue::await(std::size_t index, bool showProgress) {
    Job& job = jobs_.at(index);
    awaited_ = std::max(awaited_, index);
    std::unique_ptr<ProgressMeter> meter;
    if (showProgress && ProgressMeter::wanted()) meter = std::make_unique<ProgressMeter>();
    while (job.state != State::done) {
        // A stop requested by a signal ends every transfer, and retries that wait too.
        if (stopRequested()) abort();
        // Places that finished transfers freed, and retries that are due, start at once.
        startDue();
        if (job.state == State::done) break;
        curl_multi_poll(connections().multi, nullptr, 0, pollTimeoutMs(), nullptr);
        int running = 0;
        curl_multi_perform(connections().multi, &running);
        collectFinished();
        if (meter && job.state != State::done) drawProgress(*meter, job);
    }
    // Marking the job handed back keeps abort from deleting the file the caller now owns.
    job.handedBack = true;
    return {job.error, job.md5};
}

void TransferQueue::abort() {
    for (Job& job : jobs_) {
        if (job.handle != nullptr) releaseHandle(job.handle);
        job.handle = nullptr;
        if (job.state == State::done) {
            // A finished, successful file nobody has asked for yet is removed, while a handed-back
            // one is left.
            if (!job.handedBack && !job.error) ::unlink(job.localPath.c_str());
            continue;
        }
        job.transfer->discard();
        job.state = State::done;
        job.error = Error("GET " + job.transfer->shownUrl() + ": stopped");
    }
}

void TransferQueue::drawProgress(ProgressMeter& meter, const Job& job) {
    if (!meter.due()) return;
    const Transfer& transfer = *job.transfer;
    FileProgress file{job.name, transfer.received(), transfer.expected(), 0};
    if (job.state == State::running) file.rate = transfer.rate();
    meter.update(file, overallProgress());
}

// Nothing while only one file is fetched: its own line says it all.
std::optional<OverallProgress> TransferQueue::overallProgress() {
    if (jobs_.size() < 2) return std::nullopt;
    OverallProgress overall;
    overall.files = jobs_.size();
    std::int64_t arrived = 0;
    std::int64_t total = 0;
    bool totalKnown = true;
    for (const Job& job : jobs_) {
        const Transfer& transfer = *job.transfer;
        arrived += transfer.arrived();
        if (job.state == State::done && job.error) continue;  // none of its bytes count
        overall.bytesDone += transfer.kept();
        if (job.state == State::done) {
            ++overall.filesDone;
            total += transfer.kept();
        } else if (transfer.expected() > 0) {
            // Taking the larger of expected and kept keeps the total from falling below the bytes
            // already held. Example: one done job kept 100, one running job expects 500 and kept
            // 200: total 600, bytesDone 300.
            total += std::max(transfer.expected(), transfer.kept());
        } else {
            totalKnown = false;
        }
    }
    if (totalKnown) overall.bytesTotal = total;
    overallRate_.note(Clock::now(), arrived);
    overall.rate = overallRate_.perSecond();
    return overall;
}

bool TransferQueue::occupiesPlace(const Job& job) const {
    return job.state == State::running || job.state == State::waiting;
}

// Starts pending jobs in list order while places are free, and retries whose wait is
// over. Nothing starts past a job that has failed for good, unless it is awaited.
void TransferQueue::startDue() {
    const int parallel = runSettings().transfers.parallel;
    // busy counts running and waiting jobs, so a retry keeps its place while it waits.
    int busy = static_cast<int>(std::count_if(
        jobs_.begin(), jobs_.end(), [this](const Job& job) { return occupiesPlace(job); }));
    const Clock::time_point now = Clock::now();
    // firstFailure_ starts at the largest size_t, so no limit applies until a failure is noted.
    // After a failure at index 2 with index 0 awaited, only indices up to 2 may start.
    const std::size_t last = std::max(firstFailure_, awaited_);
    for (std::size_t i = 0; i < jobs_.size() && i <= last; ++i) {
        Job& job = jobs_[i];
        // A due retry restarts without raising busy, since its place was already counted.
        if (job.state == State::waiting && job.retryAt <= now) {
            start(i);
        } else if (job.state == State::pending && busy < parallel) {
            start(i);
            ++busy;
        }
    }
}

void TransferQueue::start(std::size_t index) {
    Job& job = jobs_[index];
    CURLM* multi = connections().multi;
    CURL* handle = multi != nullptr ? takeHandle() : nullptr;
    // The attempt is counted before the handle check, so a job that cannot get a handle still
    // shows one attempt.
    ++job.attempt;
    if (handle == nullptr) {
        job.transfer->discard();
        job.error = Error("GET " + job.transfer->shownUrl() + ": cannot start the HTTP client");
        job.state = State::done;
        noteFailure(index);
        return;
    }
    job.transfer->prepare(handle, runSettings().transfers);
    // The Job's address travels with the handle and comes back in collectFinished. It stays valid
    // because jobs_ is sized once in the constructor and never grows.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &job);
    curl_multi_add_handle(multi, handle);
    job.handle = handle;
    job.state = State::running;
}

void TransferQueue::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(connections().multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Job* job = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
        if (job != nullptr) finishAttempt(*job, message->data.result);
    }
}

void TransferQueue::finishAttempt(Job& job, CURLcode result) {
    AttemptResult attempt = job.transfer->finishAttempt(job.handle, result);
    releaseHandle(job.handle);
    job.handle = nullptr;
    const auto index = static_cast<std::size_t>(&job - jobs_.data());
    // A clean attempt can still fail at commit, which is final and never retried.
    if (!attempt.error) {
        std::tie(job.error, job.md5) = job.transfer->commit();
        job.state = State::done;
        if (job.error) noteFailure(index);
        return;
    }
    const TransferSettings& settings = runSettings().transfers;
    // attempt counts the one just made, so with retries 2, attempts 1 and 2 are retried and
    // attempt 3 fails for good. That is retries plus one attempts in all, as the message prints.
    if (attempt.transient && job.attempt <= settings.retries) {
        printToStderr(fmt::format("divuruv: retrying {} (attempt {} of {}): {}\n",
                                  job.transfer->shownUrl(), job.attempt + 1, settings.retries + 1,
                                  attempt.reason));
        job.retryAt =
            Clock::now() + retryWait(job.attempt, settings.retryBaseMs, attempt.retryAfter);
        job.state = State::waiting;
        return;
    }
    job.transfer->discard();
    job.error = attempt.error;
    job.state = State::done;
    noteFailure(index);
}

void TransferQueue::noteFailure(std::size_t index) {
    // Only the lowest failing index matters, and a failsLast job never limits later starts.
    if (!jobs_[index].failsLast) firstFailure_ = std::min(firstFailure_, index);
}

// Long enough not to spin, short enough to notice a stall, a stop and a retry that is due.
int TransferQueue::pollTimeoutMs() const {
    auto timeout = std::chrono::milliseconds(1000);
    const Clock::time_point now = Clock::now();
    for (const Job& job : jobs_) {
        if (job.state != State::waiting) continue;
        auto due = std::chrono::duration_cast<std::chrono::milliseconds>(job.retryAt - now);
        // An overdue retry clamps to zero so the poll returns at once; a retry due in 300 ms
        // shortens the 1000 ms wait to 300.
        timeout = std::max(std::chrono::milliseconds(0), std::min(timeout, due));
    }
    return static_cast<int>(timeout.count());
}

}  // namespace divuruv
