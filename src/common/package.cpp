/*
 * Function-local statics give the run one catalogue and one list of lines, each built on first
 * use.
 */
#include "common/package.h"

namespace divuruv {

Catalogue& catalogue() {
    static Catalogue theCatalogue;
    return theCatalogue;
}

std::vector<std::string>& checksumLines() {
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace divuruv
