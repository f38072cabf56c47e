#pragma once

namespace divuruv {

// The download command: one unmanaged installer per catalogue directory.
void unmanaged();

}  // namespace divuruv
