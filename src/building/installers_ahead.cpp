#include "building/installers_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "building/join_path.h"
#include "building/md5_list.h"
#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/package.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "repository/package_download.h"

namespace divuruv {

namespace {

// The package files of a distribution that no other one bundles too: once they are in its
// installer they only take space. (A file that another distribution bundles as well may be
// in use by an installer written at the same time.) --debug keeps them all, and a file of
// the run's own (the stub, a customer file) is never among them.
std::vector<std::string> filesDoneWith(const std::string& directory,
                                       const std::vector<std::string>& customerFiles) {
    if (runSettings().debug) return {};
    std::set<std::string> keep(customerFiles.begin(), customerFiles.end());
    keep.emplace(stubFileName);
    for (const auto& [other, packages] : catalogue()) {
        if (other == directory) continue;
        for (const auto& [name, package] : packages) keep.insert(package->filename);
    }
    std::vector<std::string> done;
    for (const auto& [name, package] : catalogue().at(directory)) {
        if (keep.insert(package->filename).second) done.push_back(package->filename);
    }
    return done;
}

void removeFiles(const std::vector<std::string>& names) {
    const std::string& tempDir = runSettings().tempDir;
    for (const std::string& name : names) ::unlink(joinPath(tempDir, name).c_str());
}

}  // namespace

InstallersAhead::InstallersAhead(std::string stubPath, std::string bundlePath, std::string stem,
                                 CustomerFilesReady customerFilesReady)
    : stubPath_(std::move(stubPath)),
      bundlePath_(std::move(bundlePath)),
      stem_(std::move(stem)),
      customerFilesReady_(std::move(customerFilesReady)) {}

InstallersAhead::~InstallersAhead() = default;

void InstallersAhead::offer(const std::string& directory) {
    if (state_ == State::untried) state_ = startHelper() ? State::running : State::off;
    if (state_ != State::running) return;
    // The helper reads neither the catalogue nor its checksums, which the main flow may
    // still change: the request carries what it needs.
    Request request{directory, customerFiles_, {}, filesDoneWith(directory, customerFiles_)};
    for (const auto& [name, package] : catalogue().at(directory))
        request.names.push_back(package->filename);
    for (const std::string& name : request.names) request.knownMd5[name] = catalogueMd5(name);
    Lane& lane = *lanes_[offered_++ % lanes_.size()];
    laneOf_[directory] = &lane;
    {
        std::lock_guard lock(lane.thread.mutex());
        lane.requests.push_back(std::move(request));
    }
    lane.thread.wakeup().notify_all();
}

bool InstallersAhead::startHelper() {
    // Whatever fails here is met again, and reported, where the main flow does it.
    if (!stubVerifiedAhead()) return false;
    std::optional<std::vector<std::string>> ready = customerFilesReady_();
    if (!ready) return false;
    customerFiles_ = std::move(*ready);
    if (!startLane("")) {
        customerFiles_.clear();
        return false;
    }
    // A second lane keeps the two cores busy. Not with --debug, which keeps one bundle as
    // packages.tgz; and one lane is enough where the second cannot be had.
    if (!runSettings().debug) {
        const std::string listDir = joinPath(runSettings().tempDir, secondBundleDirName);
        if (::mkdir(listDir.c_str(), 0700) == 0) startLane(listDir);
    }
    return true;
}

bool InstallersAhead::startLane(const std::string& listDir) {
    auto lane = std::make_unique<Lane>();
    lane->listDir = listDir;
    Lane& started = *lane;
    if (!started.thread.start([this, &started] { work(started); })) return false;
    lanes_.push_back(std::move(lane));
    return true;
}

std::optional<InstallersAhead::Request> InstallersAhead::nextRequest(Lane& lane) {
    std::unique_lock lock(lane.thread.mutex());
    lane.thread.wakeup().wait(lock,
                              [&lane] { return lane.thread.stopping() || !lane.requests.empty(); });
    if (lane.thread.stopping()) return std::nullopt;
    Request request = std::move(lane.requests.front());
    lane.requests.pop_front();
    return request;
}

void InstallersAhead::work(Lane& lane) {
    while (std::optional<Request> request = nextRequest(lane)) {
        InstallerAhead ahead;
        const std::set<std::string> done(request->doneFiles.begin(), request->doneFiles.end());
        bool removedAny = false;
        {
            OutputCapture capture;
            const auto& known = request->knownMd5;
            ahead.installer = writeInstaller(
                stubPath_, bundlePath_, request->names, stem_, request->directory,
                [&known](const std::string& name) {
                    auto found = known.find(name);
                    return found == known.end() ? std::string() : found->second;
                },
                [&](const std::string& name) {
                    // In its last bundle: from here on it only takes space.
                    if (done.count(name) == 0) return;
                    removeFiles({name});
                    removedAny = true;
                },
                lane.listDir);
            ahead.output = capture.take();
        }
        if (ahead.installer.error) {
            // What is left of the bundle goes: the main flow makes it again, and until
            // then it would only take space the downloads may need.
            ::unlink(bundlePath_.c_str());
            if (removedAny) {
                // Too late to build it again: the failure is the main flow's to end with.
                std::lock_guard lock(lane.thread.mutex());
                lane.written.emplace(request->directory, std::move(ahead));
            }
            break;
        }
        removeFiles(request->doneFiles);
        std::lock_guard lock(lane.thread.mutex());
        lane.written.emplace(request->directory, std::move(ahead));
        lane.thread.wakeup().notify_all();
    }
    std::lock_guard lock(lane.thread.mutex());
    lane.ended = true;
    lane.thread.wakeup().notify_all();
}

std::optional<InstallerAhead> InstallersAhead::take(const std::string& directory) {
    if (state_ != State::running) return std::nullopt;
    auto assigned = laneOf_.find(directory);
    if (assigned == laneOf_.end()) return std::nullopt;
    Lane& lane = *assigned->second;
    std::unique_lock lock(lane.thread.mutex());
    lane.thread.wakeup().wait(lock,
                              [&] { return lane.ended || lane.written.count(directory) != 0; });
    auto found = lane.written.find(directory);
    if (found == lane.written.end()) return std::nullopt;
    InstallerAhead ahead = std::move(found->second);
    lane.written.erase(found);
    return ahead;
}

void InstallersAhead::finish(const std::string& directory,
                             const std::vector<std::string>& customerFiles) {
    if (std::optional<InstallerAhead> written = take(directory)) {
        printText(written->output);
        if (written->installer.error) endOnUnwrittenInstaller(written->installer);
        publishWrittenInstaller(written->installer, stem_, directory);
        return;
    }
    std::vector<std::string> names = customerFiles;
    for (const auto& [name, package] : catalogue().at(directory))
        names.push_back(package->filename);
    buildInstaller(stubPath_, bundlePath_, names, stem_, directory);
    removeFiles(filesDoneWith(directory, customerFiles));
}

}  // namespace divuruv
