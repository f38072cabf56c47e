/*
 * Sorts an errno from a failed create or write into local file-system failures versus all others.
 */
#include "inspection/local_failure.h"

#include <cerrno>

namespace divuruv {

bool isLocalWriteFailure(int errnum) {
    switch (errnum) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO:
        case EROFS:
            return true;
        default:
            return false;
    }
}

}  // namespace divuruv
