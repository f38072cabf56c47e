#pragma once

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace divuruv {

// Failures that a busy or flaky server or network causes and that a later attempt may
// not meet: refused or reset connections, time-outs, bodies cut short.
bool isTransientFailure(CURLcode result);

// Statuses with which a server says "not now": 408, 429, 500, 502, 503 and 504.
bool isTransientStatus(long status);

// The longest Retry-After that is waited for; a longer one gets the usual wait.
inline constexpr std::chrono::seconds longestRetryAfter{60};

// The seconds a Retry-After value asks for (a count of seconds or an HTTP date, taken
// against now), or nothing when it cannot be read.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, std::time_t now);

// The wait before retry number `retry` (1 for the first): baseMs doubled for each retry
// before it, or what the server asked for when that is within longestRetryAfter.
std::chrono::milliseconds retryWait(int retry, int baseMs,
                                    std::optional<std::chrono::seconds> retryAfter);

}  // namespace divuruv
