/*
 * Formats a failed system call: systemError("open", "a", ENOENT) gives "open a: " followed by
 * strerror's text.
 */
#include "common/error.h"

#include <cstring>

namespace divuruv {

Error systemError(const std::string& operation, const std::string& path, int errnum) {
    return Error(operation + " " + path + ": " + std::strerror(errnum));
}

}  // namespace divuruv
