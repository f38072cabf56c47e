#include "repository/transfer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <random>
#include <string_view>

#include "common/program_version.h"
#include "common/stop_request.h"
#include "common/url_mask.h"
#include "repository/http_status_text.h"
#include "repository/proxy_source.h"
#include "repository/retry_policy.h"

namespace divuruv {
namespace {

constexpr long receiveBufferSize = 128 * 1024;

bool startsWithScheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

bool isHttpsUrl(std::string_view url) { return startsWithScheme(url, "https:"); }

// The body goes to a sibling file with a unique name and is renamed into place once it
// is complete, so a failed fetch never leaves a partial file under the final name.
std::pair<UniqueFd, std::string> createPartFile(const std::string& localPath, Error& error) {
    static std::mt19937 random{std::random_device{}()};
    // The suffix must not push a long but valid file name past the file system's limit.
    constexpr std::size_t suffixLength = std::string_view(".01234567.part").size();
    const std::size_t nameStart = localPath.rfind('/') + 1;  // npos + 1 == 0
    std::string stem = localPath;
    if (stem.size() - nameStart + suffixLength > NAME_MAX) {
        stem.resize(nameStart + NAME_MAX - suffixLength);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = fmt::format("{}.{:08x}.part", stem, random());
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {UniqueFd(fd), path};
        if (errno != EEXIST) {
            error = systemError("open", localPath, errno);
            return {};
        }
    }
    error = systemError("open", localPath, EEXIST);
    return {};
}

std::optional<std::string_view> responseHeader(CURL* handle, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    return std::string_view(header->value);
}

std::optional<std::int64_t> readNumber(std::string_view& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// "bytes <first>-<last>/<size>" that starts at first and runs to the end of the file.
bool contentRangeFrom(CURL* handle, std::int64_t first) {
    std::optional<std::string_view> value = responseHeader(handle, "Content-Range");
    if (!value) return false;
    std::string_view text = *value;
    if (text.substr(0, 6) != "bytes ") return false;
    text.remove_prefix(6);
    std::optional<std::int64_t> start = readNumber(text);
    if (!start || *start != first || text.substr(0, 1) != "-") return false;
    text.remove_prefix(1);
    std::optional<std::int64_t> last = readNumber(text);
    if (!last || text.substr(0, 1) != "/") return false;
    text.remove_prefix(1);
    if (text == "*") return true;
    std::optional<std::int64_t> size = readNumber(text);
    return size && text.empty() && *last + 1 == *size;
}

std::string statusWithText(long status) {
    const std::string text = statusText(status);
    return fmt::format("{}{}{}", status, text.empty() ? "" : " ", text);
}

// "proxy http://proxy:3129 (https_proxy) refused the tunnel: 407 Proxy Authentication
// Required": a proxy's refusal names the proxy and where it was set, since a retry cannot
// mend it and the repository address does not show it.
std::string proxyRefusal(CURL* handle, std::string_view what, long status) {
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    const std::optional<ProxySource> source =
        proxyFromEnvironment(effectiveUrl != nullptr ? effectiveUrl : "");
    const std::string proxy =
        source ? fmt::format("proxy {} ({})", source->shown, source->variable) : "the proxy";
    return fmt::format("{} refused the {}: {}", proxy, what, statusWithText(status));
}

// Why the HTTP client could not read a netrc file, with the file it read.
std::string netrcFailure(const char* reason) {
    const char* file = std::getenv("NETRC");
    return fmt::format("{} (in {})", reason, file != nullptr && *file != '\0' ? file : "~/.netrc");
}

}  // namespace

Transfer::Transfer(std::string url, std::string localPath)
    : url_(std::move(url)), shownUrl_(maskPassword(url_)), localPath_(std::move(localPath)) {}

Transfer::~Transfer() { discard(); }

void Transfer::prepare(CURL* handle, const TransferSettings& settings) {
    handle_ = handle;
    stallSeconds_ = settings.stallSeconds;
    // Without a validator a resume could splice two versions of the file.
    resumeFrom_ = resumeRefused_ || validator_.empty() ? 0 : written_;
    responseAccepted_ = failedStatus_ = rangeMismatch_ = rangeRefused_ = stalled_ = false;
    attemptNow_ = attemptTotal_ = 0;
    lastData_ = std::chrono::steady_clock::now();
    rate_.restart(lastData_);
    errorText_[0] = '\0';

    curl_easy_setopt(handle, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may never take an https fetch to anything but https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                     isHttpsUrl(url_) ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // An administrator trusts a private repository's CA the way OpenSSL tools do.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
        curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
        curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
    }
    // Credentials for the host come from the netrc file when the address carries no
    // password; libcurl keeps them to that host across redirects.
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    if (const char* netrc = std::getenv("NETRC"); netrc != nullptr && *netrc != '\0') {
        curl_easy_setopt(handle, CURLOPT_NETRC_FILE, netrc);
    }
    const std::string userAgent = std::string("divuruv/") + programVersion;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Several transfers to one server share its HTTP/2 connection rather than open more.
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectSeconds));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    const std::string range = fmt::format("{}-", resumeFrom_);
    curl_easy_setopt(handle, CURLOPT_RANGE, resumeFrom_ > 0 ? range.c_str() : nullptr);
    requestHeaders_.reset(resumeFrom_ > 0
                              ? curl_slist_append(nullptr, ("If-Range: " + validator_).c_str())
                              : nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestHeaders_.get());
}

std::size_t Transfer::onBody(char* data, std::size_t, std::size_t size, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (!transfer->responseAccepted_ && !transfer->acceptResponse()) return CURL_WRITEFUNC_ERROR;
    transfer->md5_->update(data, size);
    if (int errnum = writeAll(transfer->file_.get(), data, size); errnum != 0) {
        transfer->fileError_ = systemError("write", transfer->localPath_, errnum);
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->written_ += static_cast<std::int64_t>(size);
    transfer->arrived_ += static_cast<std::int64_t>(size);
    return size;
}

// Called at least once a second, also while nothing arrives: the place where a stop
// requested by a signal aborts the transfer, and where a stall is noticed.
int Transfer::onProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    if (stopRequested()) return 1;
    return static_cast<Transfer*>(context)->noteProgress(total, now) ? 0 : 1;
}

bool Transfer::noteProgress(curl_off_t total, curl_off_t now) {
    const auto tick = std::chrono::steady_clock::now();
    curl_off_t requestSent = 0;
    curl_easy_getinfo(handle_, CURLINFO_PRETRANSFER_TIME_T, &requestSent);
    // Until the request is out, the connect time-out is what applies.
    if (now != attemptNow_ || requestSent == 0) lastData_ = tick;
    attemptNow_ = now;
    attemptTotal_ = total;
    rate_.note(tick, now);
    if (tick - lastData_ < std::chrono::seconds(stallSeconds_)) return true;
    stalled_ = true;
    return false;
}

// Runs at the first body byte of an attempt (redirect bodies never get here, so this is
// the final response) and decides where the body goes.
bool Transfer::acceptResponse() {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status == 416 && resumeFrom_ > 0) {
        // Nothing to send from there: the last attempt may have had every byte and failed
        // only at the end, or the file changed. The whole body settles it.
        rangeRefused_ = true;
        resumeRefused_ = true;
        return false;
    }
    const bool resumed = resumeFrom_ > 0 && status == 206;
    // A 204, a 304, a 3xx without a Location: no answer holds the file but these two.
    if (status != 200 && !resumed) {
        failedStatus_ = true;
        return false;
    }
    if (resumed) {
        if (!contentRangeFrom(handle_, resumeFrom_)) {
            rangeMismatch_ = true;
            resumeRefused_ = true;
            return false;
        }
    } else {
        // A 200, to an If-Range too: the whole file, maybe another version of it.
        if (written_ > 0 && !restartFromZero()) return false;
        noteValidator();
    }
    if (!openPartFile()) return false;
    responseAccepted_ = true;
    return true;
}

bool Transfer::openPartFile() {
    if (file_.valid()) return true;
    auto [fd, path] = createPartFile(localPath_, fileError_);
    if (fileError_) return false;
    file_ = std::move(fd);
    partPath_ = std::move(path);
    return true;
}

// The server sends the whole body again: what the partial file holds goes.
bool Transfer::restartFromZero() {
    if (::ftruncate(file_.get(), 0) != 0 || ::lseek(file_.get(), 0, SEEK_SET) != 0) {
        fileError_ = systemError("write", localPath_, errno);
        return false;
    }
    md5_ = std::make_unique<Md5Stream>();
    written_ = 0;
    resumeFrom_ = 0;
    return true;
}

// A weak ETag promises no identical bytes, and with an ETag at hand the date may not
// be used instead: either way the next attempt starts from zero.
void Transfer::noteValidator() {
    validator_.clear();
    if (std::optional<std::string_view> etag = responseHeader(handle_, "ETag")) {
        if (etag->substr(0, 2) != "W/") validator_ = *etag;
        return;
    }
    if (std::optional<std::string_view> modified = responseHeader(handle_, "Last-Modified")) {
        validator_ = *modified;
    }
}

AttemptResult Transfer::finishAttempt(CURL* handle, CURLcode result) {
    // A body-less success still decides, as a first byte would, where the body goes.
    if (result == CURLE_OK && !responseAccepted_) acceptResponse();

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    long connectStatus = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    AttemptResult attempt{Error(), false, std::string(), std::nullopt};
    if (result != CURLE_OK && connectStatus >= 300) {
        attempt.reason = proxyRefusal(handle, "tunnel", connectStatus);
    } else if (status == 407 && (failedStatus_ || result == CURLE_OK)) {
        attempt.reason = proxyRefusal(handle, "request", status);
    } else if (rangeRefused_) {
        attempt.reason = fmt::format("416 {} at byte {}", statusText(416), resumeFrom_);
        attempt.transient = true;
    } else if (failedStatus_ || (result == CURLE_OK && status >= 400)) {
        attempt.reason = statusWithText(status);
        attempt.transient = isTransientStatus(status);
        if (auto value = responseHeader(handle, "Retry-After")) {
            attempt.retryAfter = parseRetryAfter(*value, std::time(nullptr));
        }
    } else if (fileError_) {
        attempt.error = fileError_;
        return attempt;
    } else if (stalled_) {
        attempt.reason = fmt::format("stalled: no data for {} s", stallSeconds_);
        attempt.transient = true;
    } else if (rangeMismatch_) {
        attempt.reason = "the server sent another range than the one asked for";
        attempt.transient = true;
    } else if (result != CURLE_OK) {
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        if (result == CURLE_UNSUPPORTED_PROTOCOL && isHttpsUrl(url_) && effectiveUrl != nullptr &&
            startsWithScheme(effectiveUrl, "http:")) {
            attempt.reason = "redirect from https to http refused";
        } else if (result == CURLE_READ_ERROR) {
            // Nothing is uploaded: the one file the client reads is the netrc file.
            attempt.reason = netrcFailure(errorText_[0] != '\0' ? errorText_ : "netrc error");
        } else {
            attempt.reason = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result);
            attempt.transient = isTransientFailure(result);
        }
    } else {
        return attempt;
    }
    attempt.error = Error("GET " + shownUrl_ + ": " + attempt.reason);
    return attempt;
}

std::pair<Error, std::string> Transfer::commit() {
    std::string md5 = md5_->hexDigest();
    file_.close();
    Error error;
    if (::rename(partPath_.c_str(), localPath_.c_str()) != 0) {
        error = systemError("rename", localPath_, errno);
        discard();
        return {error, ""};
    }
    partPath_.clear();
    return {error, md5};
}

void Transfer::discard() {
    file_.close();
    if (!partPath_.empty()) ::unlink(partPath_.c_str());
    partPath_.clear();
}

}  // namespace divuruv
