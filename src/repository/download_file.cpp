#include "repository/download_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "common/console.h"
#include "common/fd_io.h"
#include "common/md5_stream.h"
#include "common/path_clean.h"
#include "common/run_settings.h"
#include "common/stop_request.h"
#include "repository/package_download.h"

namespace divuruv {
namespace {

// The one easy handle of the run, so that every fetch reuses the connection (and the TLS
// session) of the one before. It is deliberately never freed: the interrupt watcher may
// end the process while a transfer is running on it.
CURL* runHandle() {
    static CURL* const handle = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURL* easy = curl_easy_init();
        if (easy == nullptr) return easy;
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // An administrator trusts a private repository's CA the way OpenSSL tools do.
        if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
            curl_easy_setopt(easy, CURLOPT_CAINFO, file);
        }
        if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
            curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
        }
        return easy;
    }();
    return handle;
}

bool isHttpsUrl(const std::string& url) {
    static constexpr std::string_view scheme = "https:";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

std::string statusText(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::string();
    }
}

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

// One line on standard error while a file downloads, only on a terminal. Redrawn at most
// ten times a second and erased before downloadFile returns, so nothing else printed
// ever shares its line.
class ProgressMeter {
public:
    explicit ProgressMeter(std::string name) : name_(std::move(name)), start_(Clock::now()) {}
    ~ProgressMeter() { erase(); }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    static bool wanted() { return !runSettings().quiet && ::isatty(STDERR_FILENO) == 1; }

    void update(curl_off_t total, curl_off_t now) {
        const Clock::time_point tick = Clock::now();
        if (tick - (drawn_ > 0 ? lastDraw_ : start_) < std::chrono::milliseconds(100)) return;
        lastDraw_ = tick;
        const double seconds = std::chrono::duration<double>(tick - start_).count();
        const auto rate = static_cast<std::int64_t>(static_cast<double>(now) / seconds);
        std::string progress = fmtBytes(now, false);
        if (total > 0) {
            progress += fmt::format(" / {}  {:3d}%", fmtBytes(total, false),
                                    static_cast<int>(now * 100 / total));
        }
        progress += fmt::format("  {}/s", fmtBytes(rate, false));
        std::string line = name_ + "  " + progress;
        fitToTerminal(line);
        std::string text = "\r" + line;
        if (line.size() < drawn_) text.append(drawn_ - line.size(), ' ');
        printToStderr(text);
        drawn_ = std::max(drawn_, line.size());
    }

    void erase() {
        if (drawn_ == 0) return;
        printToStderr("\r" + std::string(drawn_, ' ') + "\r");
        drawn_ = 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    // A line that wraps could not be erased by a carriage return.
    static void fitToTerminal(std::string& line) {
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return;
        std::size_t limit = size.ws_col - 1u;
        if (line.size() <= limit) return;
        while (limit > 0 && (static_cast<unsigned char>(line[limit]) & 0xC0) == 0x80) --limit;
        line.resize(limit);
    }

    std::string name_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    std::size_t drawn_ = 0;
};

struct Transfer {
    CURL* handle = nullptr;
    const std::string* localPath = nullptr;
    UniqueFd file;
    std::string partPath;
    bool opened = false;
    Md5Stream md5;
    Error fileError;
    bool failedStatus = false;

    // Creates the local file when the first byte of an acceptable response arrives, so a
    // request that fails leaves nothing behind.
    bool open() {
        if (opened) return true;
        auto [fd, path] = createPartFile(*localPath, fileError);
        if (fileError) return false;
        file = std::move(fd);
        partPath = std::move(path);
        opened = true;
        return true;
    }
};

std::size_t writeBody(char* data, std::size_t, std::size_t size, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    if (!transfer->opened) {
        // Redirect bodies never reach here, so this is the final response's status.
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            transfer->failedStatus = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!transfer->open()) return CURL_WRITEFUNC_ERROR;
    }
    transfer->md5.update(data, size);
    std::size_t written = 0;
    while (written < size) {
        ssize_t result = ::write(transfer->file.get(), data + written, size - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            transfer->fileError = systemError("write", *transfer->localPath, errno);
            return CURL_WRITEFUNC_ERROR;
        }
        written += static_cast<std::size_t>(result);
    }
    return size;
}

// Called at least once a second, also while nothing arrives: the place where a stop
// requested by a signal aborts the transfer.
int showProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    if (stopRequested()) return 1;
    if (context != nullptr) static_cast<ProgressMeter*>(context)->update(total, now);
    return 0;
}

}  // namespace

std::pair<Error, std::string> downloadFile(const std::string& localPath, const std::string& url) {
    if (runSettings().debug) printText(fmt::format("\nDownloading {} to {} ..\n", url, localPath));

    CURL* handle = runHandle();
    if (handle == nullptr) return {Error("GET " + url + ": cannot start the HTTP client"), ""};

    Transfer transfer;
    transfer.handle = handle;
    transfer.localPath = &localPath;
    char errorText[CURL_ERROR_SIZE] = "";

    std::unique_ptr<ProgressMeter> meter;
    if (ProgressMeter::wanted()) meter = std::make_unique<ProgressMeter>(baseName(localPath));

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // A redirect may never take an https fetch to anything but https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, isHttpsUrl(url) ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, showProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, meter.get());

    CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    // Nothing may point into this frame once it is gone.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    meter.reset();

    Error error;
    if (transfer.failedStatus || (result == CURLE_OK && status >= 400)) {
        std::string reason = statusText(status);
        error =
            Error(fmt::format("GET {}: {}{}{}", url, status, reason.empty() ? "" : " ", reason));
    } else if (transfer.fileError) {
        error = transfer.fileError;
    } else if (result != CURLE_OK) {
        error = Error("GET " + url + ": " +
                      (errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
    } else if (!transfer.open()) {
        error = transfer.fileError;  // an empty body still makes an (empty) file
    }

    if (!transfer.opened) return {error, ""};
    std::string md5 = transfer.md5.hexDigest();
    transfer.file = UniqueFd();
    if (!error && ::rename(transfer.partPath.c_str(), localPath.c_str()) != 0) {
        error = systemError("rename", localPath, errno);
    }
    if (error) ::unlink(transfer.partPath.c_str());
    return {error, md5};
}

}  // namespace divuruv
