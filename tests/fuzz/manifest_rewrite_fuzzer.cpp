// A mutated manifest copied out of an installer: the first line that mentions the
// release key is replaced by the current release's line, all else is kept byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inspection/customer_files.h"

using namespace divuruv;
using divuruv::fuzz::check;

namespace {

constexpr std::string_view releaseKey = "product_version=";
constexpr std::string_view releaseLine = "product_version=11.7RU8";

// What the copy must hold, worked out over the whole text in memory.
std::string expectedCopy(std::string_view manifest) {
    std::size_t begin = 0;
    while (begin <= manifest.size()) {
        std::size_t end = manifest.find('\n', begin);
        if (end == std::string_view::npos) end = manifest.size();
        if (manifest.substr(begin, end - begin).find(releaseKey) != std::string_view::npos) {
            return std::string(manifest.substr(0, begin)) + std::string(releaseLine) +
                   std::string(manifest.substr(end));
        }
        begin = end + 1;
    }
    return std::string(manifest);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view manifest = fuzz::asText(data, size);
    const std::string source = fuzz::scratchRoot() + "/manifest";
    const std::string destination = fuzz::scratchRoot() + "/manifest.copy";
    fuzz::writeFile(source, manifest);
    const Error error = copyAndUpdateManifestFiles(source, destination);
    check(!error, "a readable manifest is copied");
    check(fuzz::readFile(destination) == expectedCopy(manifest), "copy as expected");
    return 0;
}
