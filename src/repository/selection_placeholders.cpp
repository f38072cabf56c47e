// Placeholders until the start-up work lands.
#include "repository/selection.h"

namespace divuruv {

// Each function gives its refusing answer: no address and an error, "UNKNOWN", no sub-path, no
// platforms and an error, the list unchanged, and false.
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

}  // namespace divuruv
