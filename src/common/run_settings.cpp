#include "common/run_settings.h"

namespace divuruv {

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

}  // namespace divuruv
