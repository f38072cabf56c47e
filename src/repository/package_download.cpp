#include "repository/package_download.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/console.h"
#include "common/customer_file_names.h"
#include "common/fatal_exit.h"
#include "common/package.h"
#include "common/run_report.h"
#include "common/run_settings.h"
#include "common/temp_file_names.h"
#include "common/url_mask.h"
#include "repository/catalogue_coverage.h"
#include "repository/catalogue_list.h"
#include "repository/checksums.h"
#include "repository/download_cache.h"
#include "repository/download_file.h"
#include "repository/table_text.h"
#include "repository/transfer_queue.h"

namespace divuruv {
namespace {

constexpr int packagesPerDistribution = 4;

// One table line: the cells left-justified to their widths, a blank between them.
std::string tableLine(std::string_view lead, std::initializer_list<std::string_view> cells,
                      std::initializer_list<std::size_t> widths) {
    std::string line(lead);
    const std::size_t* width = widths.begin();
    bool first = true;
    for (std::string_view cell : cells) {
        if (!first) line += ' ';
        line += padRight(cell, *width++);
        first = false;
    }
    line += '\n';
    return line;
}

std::string tableHead(bool verbose) {
    if (verbose) {
        return tableLine(" ", {"Package", "Size", "MD5"}, {40, 12, 32}) +
               tableLine("", {std::string(40, '-'), std::string(12, '-'), std::string(32, '-')},
                         {0, 0, 0});
    }
    return tableLine("\t", {"Package", "Size"}, {40, 12}) +
           tableLine("\t", {std::string(40, '-'), std::string(12, '-')}, {0, 0});
}

std::string tableRow(bool verbose, const Package& package) {
    const std::string size = fmtBytes(package.size, true);
    if (verbose) return tableLine(" ", {package.filename, size, package.md5sum}, {40, 12, 32});
    return tableLine("\t", {package.filename, size}, {40, 12});
}

}  // namespace

namespace {

// One package of the pass, in catalogue order, and the transfer that fetches it, if any.
struct PassEntry {
    Package* package;
    std::string localPath;
    std::optional<std::size_t> job;
    bool cached = false;  // taken from the download cache instead
};

// The run's download cache; null when there is none.
std::unique_ptr<DownloadCache>& runCache() {
    static std::unique_ptr<DownloadCache> cache;
    return cache;
}

void openRunCache() {
    const CacheSettings& settings = runSettings().cache;
    if (settings.directory.empty() || runCache()) return;
    auto [cache, error] =
        DownloadCache::open(settings.directory, std::int64_t{settings.maxMib} * 1024 * 1024);
    if (error) printErrorAndExit(error);
    runCache() = std::move(cache);
}

bool takeFromCache(const std::string& md5, const std::string& localPath) {
    return runCache() && runCache()->get(md5, localPath);
}

// A package's file is placed from the cache while the pass is planned and checked only
// when the pass settles it: the checks of later distributions then overlap with the
// writing of earlier installers.
bool placeFromCache(const std::string& md5, const std::string& localPath) {
    return runCache() && runCache()->place(md5, localPath);
}

bool checkFromCache(const std::string& md5, const std::string& localPath) {
    return runCache() && runCache()->check(md5, localPath);
}

void keepInCache(const std::string& md5, const std::string& localPath) {
    if (runCache()) runCache()->put(md5, localPath);
}

// The --debug line printed where a file taken from the cache takes a fetch's place.
std::string takenFromCacheLine(const std::string& url, const std::string& localPath) {
    return fmt::format("\nTaking {} from the download cache to {} ..\n", maskPassword(url),
                       localPath);
}

// Decides up front, in catalogue order, which entries fetch a file: the first entry of
// each file name that is not already there and that the download cache cannot give. A
// later entry of the same name, like an entry whose local path holds something (or
// cannot be examined), is neither fetched nor counted. The stub's job, when it has one,
// goes after the first distribution's: it is there when that distribution's installer
// can be written, and fetching it never holds up the first packages.
std::vector<PassEntry> planPass(std::vector<TransferJob>& jobs,
                                const std::optional<TransferJob>& stub, std::size_t& stubJob) {
    const RunSettings& settings = runSettings();
    std::vector<PassEntry> entries;
    std::set<std::string> claimed;
    bool stubPlaced = false;
    auto placeStub = [&] {
        if (stubPlaced || !stub) return;
        stubJob = jobs.size();
        jobs.push_back(*stub);
        stubPlaced = true;
    };
    for (const auto& [directory, packages] : catalogue()) {
        for (const auto& [name, package] : packages) {
            PassEntry entry{package.get(), settings.tempDir + "/" + package->filename, {}};
            struct stat info {};
            if (::stat(entry.localPath.c_str(), &info) != 0 && errno == ENOENT &&
                claimed.insert(entry.localPath).second) {
                if (placeFromCache(package->md5sum, entry.localPath)) {
                    entry.cached = true;
                } else {
                    entry.job = jobs.size();
                    jobs.push_back({settings.repoUrl + "/" + package->url_path, entry.localPath});
                }
            } else if (claimed.count(entry.localPath) != 0) {
                package->source = PackageSource::earlier;
            }
            entries.push_back(std::move(entry));
        }
        placeStub();
    }
    placeStub();  // an empty catalogue
    return entries;
}

std::string stubUrl() { return runSettings().repoUrl + "/misc/" + std::string(stubFileName); }

// The stub, fetched alongside the packages, waits here for downloadStub: still in the
// queue, or already handed back by stubVerifiedAhead.
struct StubAhead {
    std::unique_ptr<TransferQueue> queue;
    std::size_t job = 0;
    std::string localPath;
    bool awaited = false;
    Error error;
    std::string md5;
    bool cached = false;  // taken from the download cache: no job, awaited already
};

StubAhead& stubAhead() {
    static StubAhead ahead;
    return ahead;
}

[[noreturn]] void failPass(TransferQueue& queue, const Error& error) {
    queue.abort();
    printErrorAndExit(error);
}

// The stub's checksum in the list, from the last line that names it; found is false when
// none does. With debugLines, each such line is shown as it is met.
std::pair<bool, std::string> stubChecksum(const std::string& subPath, bool debugLines) {
    bool found = false;
    std::string expected;
    for (const std::string& line : checksumLines()) {
        if (line.find(subPath) == std::string::npos) continue;
        found = true;
        expected = expectedMd5(line);
        if (debugLines) printText(fmt::format("Found md5 for {} : {}\n", subPath, expected));
    }
    return {found, expected};
}

std::string stubSubPath() { return "/misc/" + std::string(stubFileName); }

// The size of the package's file for the report: what this run fetched, or, for a file
// fetched earlier in the pass, what lies there.
std::int64_t reportedSize(const PassEntry& entry) {
    if (entry.job || entry.cached) return entry.package->size;
    struct stat info {};
    return ::stat(entry.localPath.c_str(), &info) == 0 ? info.st_size : 0;
}

// Brings in one planned entry's file (its transfer's result, or what the cache gave),
// checks its MD5 and keeps a fetched file in the cache. Returns its size. A cached file
// that fails its check is fetched after all, on its own.
std::int64_t settleEntry(const PassEntry& entry, TransferQueue& queue) {
    const RunSettings& settings = runSettings();
    Package& package = *entry.package;
    const std::string url = settings.repoUrl + "/" + package.url_path;
    std::string md5 = package.md5sum;
    bool fromCache = entry.cached;
    if (fromCache) {
        if (settings.debug) printText(takenFromCacheLine(url, entry.localPath));
        fromCache = checkFromCache(package.md5sum, entry.localPath);
        if (fromCache) package.source = PackageSource::cache;
    }
    if (!fromCache) {
        Error error;
        if (entry.job) {
            if (settings.debug) printText(downloadingLine(url, entry.localPath));
            std::tie(error, md5) = queue.await(*entry.job);
        } else {
            std::tie(error, md5) = downloadFile(entry.localPath, url);
        }
        if (error) failPass(queue, error);
    }
    struct stat info {};
    if (::stat(entry.localPath.c_str(), &info) != 0) {
        failPass(queue, systemError("stat", entry.localPath, errno));
    }
    if (info.st_size > 0) package.size = info.st_size;
    if (package.md5sum.empty() || md5 != package.md5sum) {
        failPass(queue, Error("MD5 mismatch for package: " + package.filename));
    }
    if (!fromCache) keepInCache(md5, entry.localPath);
    return info.st_size;
}

}  // namespace

void download(const DistributionFetched& distributionFetched) {
    openRunCache();
    // Both lists at once: a run that builds needs them both, and each costs a round trip.
    const RunSettings& run = runSettings();
    const std::string catalogueName(catalogueListName);
    const std::string checksumName(checksumListName);
    fetchAhead({{run.repoUrl + "/" + catalogueName, run.tempDir + "/" + catalogueName},
                {run.repoUrl + "/" + checksumName, run.tempDir + "/" + checksumName}});
    list(false);
    checkCatalogueCoverage(EmptyCatalogue::fatal);
    getListMd5();

    const RunSettings& settings = runSettings();
    std::vector<TransferJob> jobs;
    const std::string stubPath = settings.tempDir + "/" + std::string(stubFileName);
    const std::string stubMd5 = stubChecksum(stubSubPath(), false).second;
    const bool stubCached = takeFromCache(stubMd5, stubPath);
    std::size_t stubJob = 0;
    // The stub's failure is met after the whole pass, in downloadStub.
    const std::vector<PassEntry> entries = planPass(
        jobs, stubCached ? std::nullopt : std::optional<TransferJob>({stubUrl(), stubPath, true}),
        stubJob);
    StubAhead& ahead = stubAhead();
    ahead = StubAhead();
    ahead.queue = std::make_unique<TransferQueue>(jobs);
    ahead.job = stubJob;
    ahead.localPath = stubPath;
    if (stubCached) {
        ahead.awaited = ahead.cached = true;
        ahead.md5 = stubMd5;
    }
    TransferQueue& queue = *ahead.queue;

    int fetched = 0;
    std::int64_t fetchedBytes = 0;
    int cached = 0;
    std::int64_t cachedBytes = 0;
    auto entry = entries.begin();
    for (const auto& [directory, packages] : catalogue()) {
        if (!settings.quiet) {
            printText(fmt::format("\nDownloading {} packages ..\n\n", directory));
            printText(tableHead(settings.verbose));
        }
        int fetchedHere = 0;
        for (std::size_t i = 0; i < packages.size(); ++i, ++entry) {
            Package& package = *entry->package;
            if (entry->job || entry->cached) {
                const std::int64_t size = settleEntry(*entry, queue);
                if (size > 0) {
                    ++fetched;
                    ++fetchedHere;
                    fetchedBytes += size;
                    if (package.source == PackageSource::cache) {
                        ++cached;
                        cachedBytes += size;
                    }
                }
            }
            reportPackage(directory, package, reportedSize(*entry));
            if (!settings.quiet) printText(tableRow(settings.verbose, package));
        }
        if (fetchedHere != packagesPerDistribution) {
            printOperands({"\n\n!!!!!!!!!! Incomplete package for", settings.productId, directory,
                           "!!!!!!!!!!"});
        }
        if (distributionFetched) distributionFetched(directory);
    }
    if (fetched > 0 && !settings.quiet) {
        printOperands({"\n\nDownloaded", std::to_string(fetched), "packages (",
                       fmtBytes(fetchedBytes, false), ")"});
        if (runCache()) {
            printOperands({"Taken from the download cache:", std::to_string(cached), "packages (",
                           fmtBytes(cachedBytes, false), ")"});
        }
    }
}

bool stubVerifiedAhead() {
    StubAhead& ahead = stubAhead();
    if (!ahead.queue) return false;
    if (!ahead.awaited) {
        std::tie(ahead.error, ahead.md5) = ahead.queue->await(ahead.job, false);
        ahead.awaited = true;
    }
    if (ahead.error) return false;
    auto [found, expected] = stubChecksum(stubSubPath(), false);
    return found && !expected.empty() && expected == ahead.md5;
}

void downloadStub(const std::string& localPath) {
    const RunSettings& settings = runSettings();
    const std::string subPath = stubSubPath();
    const std::string url = stubUrl();
    printOperands({"Downloading Stub from Repo:", maskPassword(url)});
    StubAhead ahead = std::move(stubAhead());
    Error error;
    std::string md5;
    bool fromCache = false;
    if (ahead.queue && ahead.localPath == localPath) {
        fromCache = ahead.cached;
        if (settings.debug) {
            printText(ahead.cached ? takenFromCacheLine(url, localPath)
                                   : downloadingLine(url, localPath));
        }
        if (!ahead.awaited) std::tie(ahead.error, ahead.md5) = ahead.queue->await(ahead.job);
        error = ahead.error;
        md5 = ahead.md5;
    } else {
        std::tie(error, md5) = downloadFile(localPath, url);
    }
    if (error) printErrorAndExit(error);
    getListMd5();

    auto [found, expected] = stubChecksum(subPath, settings.debug);
    if (!found || expected.empty()) {
        printErrorAndExit(Error("MD5 not found on Repo for : " + subPath));
    }
    if (expected != md5) printErrorAndExit(Error("MD5 mismatch for stub : " + localPath));
    if (!fromCache) keepInCache(expected, localPath);
    // The run's last use of the cache.
    if (runCache()) runCache()->cleanUp();
}

}  // namespace divuruv
