#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "repository/transfer_knobs.h"

namespace divuruv {

// SOURCE_DATE_EPOCH: nullopt when unset; an error naming the variable when it is not a
// whole number of seconds that the gzip header can carry.
std::pair<std::optional<std::int64_t>, Error> readSourceDateEpoch(const EnvironmentLookup& lookup);

// The time a build stamps into what it writes: SOURCE_DATE_EPOCH when set, else now.
std::int64_t buildTime();

// A bundle entry's time: the file's own, but never later than SOURCE_DATE_EPOCH.
std::int64_t entryTime(std::int64_t fileTime);

// buildTime() as YYYYMMDDhhmm: local time, but UTC for SOURCE_DATE_EPOCH, so that a
// rebuild elsewhere gets the same installer name whatever the machine's time zone.
std::string installerTimeStamp();

}  // namespace divuruv
