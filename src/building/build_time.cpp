/*
 * Chooses the times a build stamps: SOURCE_DATE_EPOCH when it is valid, and otherwise the clock.
 * readSourceDateEpoch parses the variable through an injected lookup. The other functions read the
 * parsed value from runSettings() rather than from the environment.
 */
#include "building/build_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string_view>

#include "common/quote.h"
#include "common/run_settings.h"

namespace divuruv {

namespace {

constexpr char epochVariable[] = "SOURCE_DATE_EPOCH";
// The gzip header's modification time is 32 bits wide.
constexpr std::int64_t latestEpoch = std::numeric_limits<std::uint32_t>::max();

// Decimal digits only, nothing around them, up to latestEpoch.
std::optional<std::int64_t> secondsIn(std::string_view text) {
    // Empty text is an error rather than being read as 0.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The check after each digit stops overflow: value stays at most 4294967295 before it is
        // multiplied by 10, so "4294967296" fails at its last digit.
        if (value > latestEpoch) return std::nullopt;
    }
    return value;
}

}  // namespace

std::pair<std::optional<std::int64_t>, Error> readSourceDateEpoch(const EnvironmentLookup& lookup) {
    const char* text = lookup(epochVariable);
    // An unset variable is no error.
    if (text == nullptr) return {std::nullopt, Error()};
    std::optional<std::int64_t> seconds = secondsIn(text);
    if (!seconds) {
        return {std::nullopt,
                Error(fmt::format("{}={} is not a whole number of seconds from 0 to {}",
                                  epochVariable, quoteText(text), latestEpoch))};
    }
    return {seconds, Error()};
}

std::int64_t buildTime() {
    const std::optional<std::int64_t>& epoch = runSettings().sourceDateEpoch;
    return epoch ? *epoch : static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t entryTime(std::int64_t fileTime) {
    const std::optional<std::int64_t>& epoch = runSettings().sourceDateEpoch;
    // For example, fileTime 2000 with epoch 1500 gives 1500, while a file stamped 1000 keeps 1000.
    return epoch ? std::min(fileTime, *epoch) : fileTime;
}

std::string installerTimeStamp() {
    auto when = static_cast<std::time_t>(buildTime());
    std::tm parts{};
    if (runSettings().sourceDateEpoch)
        gmtime_r(&when, &parts);
    else
        localtime_r(&when, &parts);
    char stamp[32];
    // The 12 digits fit easily in 32 bytes.
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", &parts);
    return stamp;
}

}  // namespace divuruv
