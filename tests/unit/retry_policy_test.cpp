#include "repository/retry_policy.h"

#include <gtest/gtest.h>

namespace divuruv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryPolicy, TransientFailuresAndStatuses) {
    for (CURLcode result :
         {CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT, CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING,
          CURLE_SEND_ERROR, CURLE_RECV_ERROR, CURLE_HTTP2_STREAM}) {
        EXPECT_TRUE(isTransientFailure(result)) << result;
    }
    for (CURLcode result :
         {CURLE_OK, CURLE_COULDNT_RESOLVE_HOST, CURLE_PEER_FAILED_VERIFICATION,
          CURLE_SSL_CONNECT_ERROR, CURLE_URL_MALFORMAT, CURLE_WRITE_ERROR, CURLE_TOO_MANY_REDIRECTS,
          CURLE_ABORTED_BY_CALLBACK, CURLE_UNSUPPORTED_PROTOCOL}) {
        EXPECT_FALSE(isTransientFailure(result)) << result;
    }
    for (long status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(isTransientStatus(status));
    for (long status :
         {101, 200, 204, 205, 206, 300, 302, 304, 400, 401, 403, 404, 416, 501, 505}) {
        EXPECT_FALSE(isTransientStatus(status)) << status;
    }
}

TEST(RetryPolicy, WaitsDoubleUnlessTheServerAsksForUpToAMinute) {
    struct Case {
        int retry;
        int baseMs;
        std::optional<seconds> retryAfter;
        milliseconds wait;
    };
    const Case cases[] = {
        {1, 1000, std::nullopt, milliseconds(1000)}, {2, 1000, std::nullopt, milliseconds(2000)},
        {3, 1000, std::nullopt, milliseconds(4000)}, {10, 10, std::nullopt, milliseconds(5120)},
        {1, 0, std::nullopt, milliseconds(0)},       {3, 1000, seconds(0), milliseconds(0)},
        {1, 1000, seconds(60), milliseconds(60000)}, {2, 1000, seconds(61), milliseconds(2000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retryWait(c.retry, c.baseMs, c.retryAfter), c.wait) << c.retry << " " << c.baseMs;
    }
}

TEST(RetryPolicy, RetryAfterInSecondsOrAsADate) {
    const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* value;
        std::optional<seconds> wait;
    };
    const Case cases[] = {
        {"5", seconds(5)},
        {" 120 ", seconds(120)},
        {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},
        {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},  // already past
        {"99999999999", seconds(1'000'000'000)},
        {"-1", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseRetryAfter(c.value, now), c.wait) << c.value;
}

}  // namespace
}  // namespace divuruv
