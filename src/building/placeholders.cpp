// Placeholders until the installer-building work lands.
#include "building/bundle_archive.h"
#include "building/installer_writer.h"
#include "building/md5_list.h"
#include "building/unmanaged_installer.h"

namespace divuruv {

void unmanaged() {}
// Always gives an empty checksum with the error "not built", so a caller that checks the error
// never uses the text.
std::pair<std::string, Error> calculataeMd5(const std::string&) { return {"", Error("not built")}; }
// Writes no list and always reports "not built", as createArchive below does.
Error createMD5SumFile(const std::vector<std::string>&, const std::string&) {
    return Error("not built");
}
Error createArchive(const std::vector<std::string>&, const std::string&) {
    return Error("not built");
}
// Does nothing with its arguments.
void bundlePackages(const std::string&, const std::vector<std::string>&) {}
// Returns an empty path whatever the stem and directory.
std::string installerPathFor(const std::string&, const std::string&) { return ""; }
void writeInstaller(const std::string&, const std::string&, const std::string&,
                    const std::string&) {}

}  // namespace divuruv
