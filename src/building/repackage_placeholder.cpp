// Placeholder until the repackaging work lands.
#include "building/repackaged_installer.h"

namespace divuruv {

void repackage(const std::string&) {}

}  // namespace divuruv
