// Repository addresses: the request-target parser, and the address test built on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "repository/request_target.h"
#include "repository/selection.h"

using namespace divuruv;
using divuruv::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::asText(data, size));
    const auto [target, error] = parseRequestTarget(text);
    if (error) {
        check(error.text().starts_with("parse \""), "complaint names the address");
    } else {
        for (char c : target.scheme) check(!(c >= 'A' && c <= 'Z'), "scheme in lower case");
        check(!target.scheme.empty() || target.host.empty(), "a bare path has no host");
        check(!target.scheme.empty() || text == "*" || text.starts_with("/"),
              "without a scheme only an absolute path is accepted");
        for (char c : text) {
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "no control characters");
        }
    }
    IsUrl(text);
    return 0;
}
