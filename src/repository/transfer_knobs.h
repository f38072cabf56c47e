#pragma once

#include <functional>
#include <utility>

#include "common/error.h"
#include "common/run_settings.h"

namespace divuruv {

// Looks up an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The transfer settings from DIVURUV_PARALLEL, DIVURUV_RETRIES, DIVURUV_STALL_SECONDS,
// DIVURUV_CONNECT_SECONDS and DIVURUV_RETRY_BASE_MS, each defaulted when unset. A value
// that is not a whole number in its range is an error naming the variable.
std::pair<TransferSettings, Error> readTransferSettings(const EnvironmentLookup& lookup);

// The download cache's settings from DIVURUV_CACHE_DIR (unset: no cache; else an absolute
// path) and DIVURUV_CACHE_MAX_MIB (a whole number of MiB, at least 1). A value out of
// these bounds is an error naming the variable.
std::pair<CacheSettings, Error> readCacheSettings(const EnvironmentLookup& lookup);

}  // namespace divuruv
