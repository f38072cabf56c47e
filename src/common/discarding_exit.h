#pragma once

#include "common/error.h"

namespace divuruv {

// The fatal exit for a run whose temporary directory holds nothing worth keeping, even
// where clean-up would keep it (extract): "\rdivuruv: <text>\n" on standard error, the
// temporary directory removed (kept with --debug, as always), then the usual clean-up
// and exit status 1.
[[noreturn]] void printErrorAndExitDiscardingTemp(const Error& error);

}  // namespace divuruv
