// Placeholders until the repository work lands.
#include "common/fatal_exit.h"
#include "repository/catalogue_list.h"
#include "repository/download_file.h"
#include "repository/package_download.h"
#include "repository/selection.h"

namespace divuruv {

std::pair<std::string, Error> verifyRepo(const std::string&) { return {"", Error("not built")}; }
bool IsUrl(const std::string&) { return false; }
std::string verifyProduct(const std::string&) { return "UNKNOWN"; }
std::string productSubPath(const std::string&) { return ""; }
std::pair<std::vector<std::string>, Error> verifyPlatform(const std::string&) {
    return {{}, Error("not built")};
}
std::vector<std::string> append_unique(std::vector<std::string> list, const std::string&) {
    return list;
}
bool platOk(const std::string&) { return false; }
bool skipArch(std::string_view) { return false; }

std::pair<Error, std::string> downloadFile(const std::string&, const std::string&) {
    return {Error("downloadFile: not built yet"), ""};
}
void list(bool) {}
void getListMd5() {}
void download() {}
void downloadStub(const std::string&) {}
std::string fmtBytes(std::int64_t, bool) { return ""; }

}  // namespace divuruv
