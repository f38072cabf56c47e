// Placeholder until the installer-building work lands.
#include "building/unmanaged_installer.h"

namespace divuruv {

void unmanaged() {}

}  // namespace divuruv
