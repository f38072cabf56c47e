// Placeholders until the repository work lands.
#include "common/fatal_exit.h"
#include "repository/catalogue_list.h"
#include "repository/download_file.h"
#include "repository/package_download.h"

namespace divuruv {

std::pair<Error, std::string> downloadFile(const std::string&, const std::string&) {
    return {Error("downloadFile: not built yet"), ""};
}
void list(bool) {}
void getListMd5() {}
void download() {}
void downloadStub(const std::string&) {}
std::string fmtBytes(std::int64_t, bool) { return ""; }

}  // namespace divuruv
