#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divuruv {

enum class CommandMode : int { list = 0, download = 1, repackage = 2, extract = 3, verify = 4 };

// How the repository is fetched; every value can be set by an environment variable.
struct TransferSettings {
    int parallel = 4;         // transfers in flight at once
    int retries = 3;          // further attempts after a transient failure
    int stallSeconds = 30;    // a transfer that receives nothing this long has stalled
    int connectSeconds = 30;  // connecting gives up after this long
    int retryBaseMs = 1000;   // the first wait before a retry, doubled for each next one
};

// The download cache, from DIVURUV_CACHE_DIR and DIVURUV_CACHE_MAX_MIB; an empty
// directory means no cache.
struct CacheSettings {
    std::string directory;
    int maxMib = 10240;  // trimmed to this at the end of a run
};

// The process-wide settings, filled at start-up and only read afterwards
// (payloadCount is the one exception).
struct RunSettings {
    std::string commandName;
    CommandMode commandMode = CommandMode::list;
    bool needRepo = true;
    bool needProduct = true;
    bool needPlatform = true;
    std::string tempPattern = "tmp";
    std::string installerPath;
    bool devRepo = false;
    bool verifyRepo = false;

    std::string repoUrl;
    std::string productId;
    std::vector<std::string> platforms;

    std::string workDir;
    std::string outDir;
    bool outDirGiven = false;
    std::string tempDir;

    bool debug = false;
    bool verbose = false;
    bool quiet = false;

    // The process's file creation mask, read once before any thread exists: reading it
    // means setting it, which would race with a thread creating files.
    mode_t creationMask = 022;

    TransferSettings transfers;
    // SOURCE_DATE_EPOCH: stands for now in what the build stamps into installers and names.
    std::optional<std::int64_t> sourceDateEpoch;
    CacheSettings cache;

    std::int64_t payloadCount = 0;

    std::string reportPath;  // DIVURUV_REPORT made absolute; empty: no report
};

RunSettings& runSettings();

// The release as the manifest names it: productId without its "ORV" prefix (11.7RU8).
std::string releaseVersion(const std::string& productId);

}  // namespace divuruv
