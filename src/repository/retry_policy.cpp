#include "repository/retry_policy.h"

#include <string>

namespace divuruv {

bool isTransientFailure(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

bool isTransientStatus(long status) {
    switch (status) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::time_t now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        if (value.size() > 9) return std::chrono::seconds(1'000'000'000);  // far too long
        return std::chrono::seconds(std::stol(std::string(value)));
    }
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when < 0) return std::nullopt;
    return std::chrono::seconds(when > now ? when - now : 0);
}

std::chrono::milliseconds retryWait(int retry, int baseMs,
                                    std::optional<std::chrono::seconds> retryAfter) {
    if (retryAfter && *retryAfter <= longestRetryAfter) return *retryAfter;
    std::chrono::milliseconds wait{baseMs};
    for (int i = 1; i < retry; ++i) wait *= 2;
    return wait;
}

}  // namespace divuruv
