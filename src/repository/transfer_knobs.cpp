/*
 * Reads numeric and cache settings from environment variables through an injected lookup, so tests
 * can supply their own variables. Each numeric value is parsed by one strict decimal parser
 * against inclusive bounds, and the first value that fails stops reading with an error naming it.
 */
#include "repository/transfer_knobs.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "common/quote.h"

namespace divuruv {
namespace {

// One numeric variable: its name, the TransferSettings field it sets through a pointer to member,
// and its inclusive bounds.
struct Knob {
    const char* name;
    int TransferSettings::*field;
    int lowest;
    int highest;
};

constexpr Knob knobs[] = {
    {"DIVURUV_PARALLEL", &TransferSettings::parallel, 1, 16},
    {"DIVURUV_RETRIES", &TransferSettings::retries, 0, 10},
    {"DIVURUV_STALL_SECONDS", &TransferSettings::stallSeconds, 1, 3600},
    {"DIVURUV_CONNECT_SECONDS", &TransferSettings::connectSeconds, 1, 3600},
    {"DIVURUV_RETRY_BASE_MS", &TransferSettings::retryBaseMs, 0, 60000},
};

// Decimal digits only: no sign, no blanks, nothing after them.
std::optional<int> wholeNumberIn(std::string_view text, int lowest, int highest) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Because this runs after every digit, value never exceeds highest, so even a very long
        // digit string cannot overflow: for 1 to 16, "999" stops at "99".
        if (value > highest) return std::nullopt;
    }
    if (value < lowest) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::pair<TransferSettings, Error> readTransferSettings(const EnvironmentLookup& lookup) {
    TransferSettings settings;
    for (const Knob& knob : knobs) {
        const char* text = lookup(knob.name);
        if (text == nullptr) continue;
        std::optional<int> value = wholeNumberIn(text, knob.lowest, knob.highest);
        if (!value) {
            // Settings returned with an error hold only the knobs read before this one; the rest
            // keep their defaults.
            return {settings,
                    Error(fmt::format("{}={} is not a whole number from {} to {}", knob.name,
                                      quoteText(text), knob.lowest, knob.highest))};
        }
        settings.*knob.field = *value;
    }
    return {settings, Error()};
}

std::pair<CacheSettings, Error> readCacheSettings(const EnvironmentLookup& lookup) {
    CacheSettings settings;
    if (const char* directory = lookup("DIVURUV_CACHE_DIR"); directory != nullptr) {
        // An empty value fails here too, since its first character is the terminator.
        if (directory[0] != '/') {
            return {settings, Error(fmt::format("DIVURUV_CACHE_DIR={} is not an absolute path",
                                                quoteText(directory)))};
        }
        settings.directory = directory;
    }
    if (const char* limit = lookup("DIVURUV_CACHE_MAX_MIB"); limit != nullptr) {
        constexpr int mostMib = 1 << 30;  // a PiB: the byte count stays far inside 64 bits
        std::optional<int> value = wholeNumberIn(limit, 1, mostMib);
        if (!value) {
            return {settings,
                    Error(fmt::format("DIVURUV_CACHE_MAX_MIB={} is not a whole number from 1 to {}",
                                      quoteText(limit), mostMib))};
        }
        settings.maxMib = *value;
    }
    return {settings, Error()};
}

}  // namespace divuruv
