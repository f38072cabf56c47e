// Placeholders until the building work lands.
#include "building/repackaged_installer.h"
#include "building/unmanaged_installer.h"

namespace divuruv {

void unmanaged() {}
void repackage(const std::string&) {}

}  // namespace divuruv
