#pragma once

namespace divuruv {

// Whether a failed call that creates or writes something while unpacking shows the local
// file system failing (full, over quota or the file-size limit, broken or read-only),
// which no other reading of the installer can get round, rather than a name or type
// that the installer's own contents gave.
bool isLocalWriteFailure(int errnum);

}  // namespace divuruv
