#include "common/run_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/atomic_file.h"
#include "common/console.h"
#include "common/fd_io.h"
#include "common/path_clean.h"
#include "common/stop_request.h"
#include "common/url_mask.h"

namespace divuruv {
namespace {

using Json = nlohmann::ordered_json;

constexpr int reportVersion = 1;

struct ExtractionFacts {
    std::string directory;
    std::int64_t payloads = 0;
};

// What the run reported so far. The interrupt watcher may write the report while the main
// flow still adds to it, hence the lock.
struct ReportState {
    std::mutex mutex;
    bool skipped = false;
    std::optional<std::string> error;
    Json packages = Json::array();
    Json installers = Json::array();
    std::optional<ExtractionFacts> extraction;
    Json verified = Json::array();
};

ReportState& state() {
    static ReportState* report = new ReportState;  // never destroyed: any thread may end
    return *report;
}

const char* sourceWord(PackageSource source) {
    switch (source) {
        case PackageSource::network:
            return "network";
        case PackageSource::cache:
            return "cache";
        case PackageSource::earlier:
            return "earlier";
    }
    return "network";
}

bool buildsInstallers(const RunSettings& settings) {
    return settings.commandMode == CommandMode::download ||
           settings.commandMode == CommandMode::repackage;
}

// The keys the run settings answer; a setting not filled in yet leaves its key out.
void addSettings(Json& report, const RunSettings& settings) {
    if (!settings.commandName.empty()) report["command"] = settings.commandName;
    if (settings.needProduct && !settings.productId.empty()) {
        report["product"] = settings.productId;
    }
    if (settings.needRepo && !settings.repoUrl.empty()) {
        report["repository"] = maskPassword(settings.repoUrl);
    }
    if (settings.needPlatform && !settings.platforms.empty()) {
        report["distributions"] = settings.platforms;
    }
}

Error writeReportFile(const std::string& path, const std::string& text) {
    // The report is the ending's own step: a stop must not cancel its writes.
    StopDeferral wholeStep;
    AtomicFile file(path);
    if (file.error()) return file.error();
    if (int failure = writeAll(file.fd(), text.data(), text.size())) {
        return systemError("write", file.tempPath(), failure);
    }
    ::fchmod(file.fd(), 0644);  // result ignored, as for every mode
    return file.commit();
}

}  // namespace

std::string reportPathFromEnvironment(const char* (*lookup)(const char*)) {
    const char* value = lookup("DIVURUV_REPORT");
    if (value == nullptr || *value == '\0') return "";
    std::string path = value;
    if (path.front() != '/') {
        std::error_code failure;
        const std::filesystem::path current = std::filesystem::current_path(failure);
        // Without a working directory the relative path is tried as it is.
        if (!failure) path = current.string() + "/" + path;
    }
    return cleanPath(path);
}

void discardEarlierReport(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());  // a failure shows when the report is written
}

void reportError(const std::string& text) {
    std::lock_guard lock(state().mutex);
    state().error = text;
}

void reportPackage(const std::string& distribution, const Package& package, std::int64_t size) {
    Json entry = {{"distribution", distribution},
                  {"file", package.filename},
                  {"size", size},
                  {"md5", package.md5sum},
                  {"source", sourceWord(package.source)}};
    std::lock_guard lock(state().mutex);
    state().packages.push_back(std::move(entry));
}

void reportInstaller(const std::string& distribution, const std::string& path, std::int64_t size,
                     const std::string& md5) {
    Json entry = {{"distribution", distribution}, {"path", path}, {"size", size}, {"md5", md5}};
    std::lock_guard lock(state().mutex);
    state().installers.push_back(std::move(entry));
}

void reportExtraction(const std::string& directory, std::int64_t payloads) {
    std::lock_guard lock(state().mutex);
    state().extraction = ExtractionFacts{directory, payloads};
}

void reportVerified(const std::string& path, const std::string& failure) {
    Json entry = {{"path", path}, {"ok", failure.empty()}};
    entry["reason"] = failure.empty() ? Json(nullptr) : Json(failure);
    std::lock_guard lock(state().mutex);
    state().verified.push_back(std::move(entry));
}

void skipRunReport() {
    std::lock_guard lock(state().mutex);
    state().skipped = true;
}

std::string runReportText(const RunSettings& settings, int exitStatus) {
    ReportState& report = state();
    std::lock_guard lock(report.mutex);
    Json json = {{"report_version", reportVersion}};
    addSettings(json, settings);
    json["exit_status"] = exitStatus;
    json["error"] = report.error ? Json(*report.error) : Json(nullptr);
    // The installers' lists are an answer once the command has begun: empty then means none.
    if (buildsInstallers(settings) && !settings.tempDir.empty()) {
        json["packages"] = report.packages;
        json["installers"] = report.installers;
    }
    if (report.extraction) {
        json["directory"] = report.extraction->directory;
        json["payloads"] = report.extraction->payloads;
    }
    if (settings.commandMode == CommandMode::verify) json["verified"] = report.verified;
    // File names need not be UTF-8: a byte that is not becomes U+FFFD rather than a throw.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void writeRunReport(int exitStatus) {
    const RunSettings& settings = runSettings();
    if (settings.reportPath.empty()) return;
    {
        std::lock_guard lock(state().mutex);
        if (state().skipped) return;
    }
    const std::string text = runReportText(settings, exitStatus);
    if (Error error = writeReportFile(settings.reportPath, text)) {
        printToStderr("divuruv: report not written: " + error.text() + "\n");
    }
}

}  // namespace divuruv
