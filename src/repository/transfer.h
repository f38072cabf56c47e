#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/fd_io.h"
#include "common/md5_stream.h"
#include "common/run_settings.h"
#include "repository/transfer_rate.h"

namespace divuruv {

// How one attempt of a transfer ended.
struct AttemptResult {
    Error error;         // empty when the file is complete
    bool transient;      // another attempt may succeed
    std::string reason;  // error's text without the "GET <url>: " in front
    std::optional<std::chrono::seconds> retryAfter;  // what the server asked for
};

// One file fetched from one address into a local path, over as many attempts as it
// takes. The body goes to a partial file beside the local path, hashed as it streams.
// Only a 200, or a 206 answering a resume, is a body; every other final status fails.
// An attempt after a cut-off body asks for the rest only ("Range: bytes=N-"), on the
// condition that the file is still the one it began ("If-Range" with the first answer's
// ETag, else its Last-Modified), and appends it when the server answers with exactly
// that range; a file without either validator, or any other answer, starts again from
// the first byte. Only a complete file is moved to the local path.
class Transfer {
public:
    Transfer(std::string url, std::string localPath);
    ~Transfer();  // a partial file that was not committed goes
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The address as messages show it: without its password.
    const std::string& shownUrl() const { return shownUrl_; }

    // Sets up handle, freshly reset, for the next attempt.
    void prepare(CURL* handle, const TransferSettings& settings);

    // What libcurl's result for the attempt on handle means.
    AttemptResult finishAttempt(CURL* handle, CURLcode result);

    // Moves the complete file to the local path and gives its MD5 text.
    std::pair<Error, std::string> commit();

    // Removes the partial file.
    void discard();

    // Bytes of the body so far, and its whole size when known (else 0).
    std::int64_t received() const { return resumeFrom_ + attemptNow_; }
    std::int64_t expected() const { return attemptTotal_ > 0 ? resumeFrom_ + attemptTotal_ : 0; }

    // Bytes of the body kept so far: in the partial file, or the whole file once committed.
    std::int64_t kept() const { return written_; }

    // Bytes that arrived over every attempt, kept or not.
    std::int64_t arrived() const { return arrived_; }

    // Bytes per second of the attempt in progress, over its last few seconds.
    double rate() const { return rate_.perSecond(); }

private:
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* context);
    static int onProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);

    bool acceptResponse();
    bool openPartFile();
    bool restartFromZero();
    void noteValidator();
    bool noteProgress(curl_off_t total, curl_off_t now);

    std::string url_;
    std::string shownUrl_;
    std::string localPath_;
    std::string partPath_;
    UniqueFd file_;
    std::unique_ptr<Md5Stream> md5_ = std::make_unique<Md5Stream>();
    std::int64_t written_ = 0;  // bytes in the partial file
    // What names the version of the file the partial file holds: the ETag or the
    // Last-Modified of the answer that began it; empty when a resume cannot be trusted.
    std::string validator_;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> requestHeaders_{
        nullptr, curl_slist_free_all};
    std::int64_t arrived_ = 0;
    TransferRate rate_;

    // The attempt in progress.
    CURL* handle_ = nullptr;
    int stallSeconds_ = 30;
    std::int64_t resumeFrom_ = 0;
    bool resumeRefused_ = false;  // the server's ranges cannot be trusted: whole bodies only
    bool responseAccepted_ = false;
    bool failedStatus_ = false;
    bool rangeMismatch_ = false;
    bool rangeRefused_ = false;  // 416 to a resume: the next attempt takes the whole body
    bool stalled_ = false;
    Error fileError_;
    curl_off_t attemptNow_ = 0;
    curl_off_t attemptTotal_ = 0;
    std::chrono::steady_clock::time_point lastData_;
    char errorText_[CURL_ERROR_SIZE] = "";
};

}  // namespace divuruv
