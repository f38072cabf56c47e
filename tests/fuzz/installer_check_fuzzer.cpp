// A mutated file given as the installer: the installer check with its text test and
// content sniffing, run on the file and on the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inspection/content_sniffing.h"
#include "inspection/installer_check.h"

using namespace divuruv;
using divuruv::fuzz::check;

namespace {

std::string installerPath() { return fuzz::scratchRoot() + "/installer"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    const std::string sniffed = sniffContentType(bytes);
    check(!sniffed.empty(), "a content type is always given");
    // Sniffing looks at no more than the first 512 bytes.
    check(sniffContentType(bytes.substr(0, 512)) == sniffed, "sniffing reads 512 bytes at most");
    const bool text = IsText(bytes.substr(0, 1024));

    fuzz::writeFile(installerPath(), bytes);
    const auto [resolved, error] = verifyLinuxInstaller(installerPath());
    const bool binary = size > 0 && !text && sniffed == "application/octet-stream";
    check(!error == binary, "accepted exactly when the file is generic binary data");
    if (!error) check(resolved == installerPath(), "accepted path is the absolute path");
    return 0;
}
