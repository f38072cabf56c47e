#include "divuruv/command_driver.h"

#include "common/cleanup.h"

namespace divuruv {

// Placeholder until the start-up work lands.
int run(int, char**) {
    cleanup();
    return 0;
}

}  // namespace divuruv
