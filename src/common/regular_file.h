#pragma once

#include <string>
#include <utility>

#include "common/error.h"
#include "common/fd_io.h"

namespace divuruv {

// Opens path for reading only when it is a regular file. A FIFO, device, socket or
// directory gets "<path> is not a regular file" at once: it is never opened, or, when it
// took the file's place between the check and the opening, never read (the opening does
// not wait for a FIFO's writer). Any other failure is the platform's "open <path>: ...".
std::pair<UniqueFd, Error> openRegularFile(const std::string& path);

}  // namespace divuruv
