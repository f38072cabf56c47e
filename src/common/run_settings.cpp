#include "common/run_settings.h"

namespace divuruv {

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

std::string releaseVersion(const std::string& productId) {
    return productId.starts_with("ORV") ? productId.substr(3) : productId;
}

}  // namespace divuruv
