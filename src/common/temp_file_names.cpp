#include "common/temp_file_names.h"

#include <algorithm>
#include <array>

#include "common/customer_file_names.h"

namespace divuruv {

bool isOwnTempFileName(std::string_view name) {
    constexpr std::array<std::string_view, 9> ownNames = {
        catalogueListName,   checksumListName,  bundleFileName,
        bundleMd5ListName,   installerCopyName, customerDirName,
        secondBundleDirName, stubFileName,      liveMarkName,
    };
    return std::ranges::find(ownNames, name) != ownNames.end() ||
           std::ranges::find(customerFileNames, name) != customerFileNames.end();
}

}  // namespace divuruv
