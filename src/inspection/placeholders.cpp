// Placeholders until the inspection work lands.
#include "inspection/customer_files.h"
#include "inspection/installer_check.h"
#include "inspection/payload_extraction.h"

namespace divuruv {

// Ignores the path and returns an empty string with an error, so callers must test the error
// before using the string.
std::pair<std::string, Error> verifyLinuxInstaller(const std::string&) {
    return {"", Error("installer check: not built yet")};
}
std::pair<std::string, Error> getFileContentType(int) { return {"", Error("not built")}; }
// Reports every input as not text.
bool IsText(std::string_view) { return false; }
Error extract(const std::string&, const std::string&) { return Error("extract: not built yet"); }
// Returns the error together with an empty list.
std::pair<Error, std::vector<std::string>> getCustomerFiles(const std::string&) {
    return {Error("not built"), {}};
}

}  // namespace divuruv
