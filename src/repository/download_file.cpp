/*
 * Fetches single files, either by taking a result that fetchAhead's queue already holds or by
 * running a queue with one job and waiting for it. A waiting transfer is matched on its exact URL
 * and local path, and each one is handed out at most once. The state lives in a function-local
 * static, so every call in the run shares it.
 */
#include "repository/download_file.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "common/console.h"
#include "common/run_settings.h"
#include "common/url_mask.h"
#include "repository/transfer_queue.h"

namespace divuruv {

namespace {

// The transfers that fetchAhead started, and which of them downloadFile has taken.
struct FetchedAhead {
    std::unique_ptr<TransferQueue> queue;
    std::vector<TransferJob> jobs;
    std::vector<bool> taken;
};

FetchedAhead& fetchedAhead() {
    static FetchedAhead ahead;
    return ahead;
}

// A linear scan for the first untaken job whose URL and local path both match. Once a job is
// taken, a second request for the same pair starts a fresh fetch.
std::optional<std::size_t> aheadJob(const std::string& localPath, const std::string& url) {
    FetchedAhead& ahead = fetchedAhead();
    for (std::size_t i = 0; i < ahead.jobs.size(); ++i) {
        const TransferJob& job = ahead.jobs[i];
        if (!ahead.taken[i] && job.url == url && job.localPath == localPath) return i;
    }
    return std::nullopt;
}

}  // namespace

std::pair<Error, std::string> downloadFile(const std::string& localPath, const std::string& url) {
    if (runSettings().debug) printText(downloadingLine(url, localPath));
    if (std::optional<std::size_t> index = aheadJob(localPath, url)) {
        FetchedAhead& ahead = fetchedAhead();
        ahead.taken[*index] = true;
        // The job's index in jobs is its index in the queue, since both were built from the same
        // vector in fetchAhead.
        return ahead.queue->await(*index);
    }
    TransferQueue queue({{url, localPath}});
    return queue.await(0);
}

void fetchAhead(const std::vector<TransferJob>& jobs) {
    FetchedAhead& ahead = fetchedAhead();
    // Replaces any earlier queue and job list and resets every taken flag, so only the latest
    // call's transfers can be taken.
    ahead.queue = std::make_unique<TransferQueue>(jobs);
    ahead.jobs = jobs;
    ahead.taken.assign(jobs.size(), false);
}

std::string downloadingLine(const std::string& url, const std::string& localPath) {
    return fmt::format("\nDownloading {} to {} ..\n", maskPassword(url), localPath);
}

}  // namespace divuruv
