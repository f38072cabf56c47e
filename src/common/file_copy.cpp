#include "common/file_copy.h"

namespace divuruv {

// Placeholder until the installer-building work lands.
std::pair<std::int64_t, Error> copyFile(const std::string&, const std::string&) {
    return {0, Error("copyFile: not built yet")};
}

Error appendToFile(const std::string&, const std::string&) {
    return Error("appendToFile: not built yet");
}

}  // namespace divuruv
