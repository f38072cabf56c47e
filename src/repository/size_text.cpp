#include <fmt/format.h>

#include "repository/package_download.h"

namespace divuruv {

std::string fmtBytes(std::int64_t count, bool padded) {
    constexpr std::int64_t unit = 1024;
    if (count < unit) return padded ? fmt::format("{:6d} B", count) : fmt::format("{} B", count);
    // The unit comes from the integer quotient; the decimals from the whole count, so a
    // count just below a boundary shows 1024.00 of the smaller unit.
    int index = 0;
    double divisor = static_cast<double>(unit);
    for (std::int64_t quotient = count / unit; quotient >= unit; quotient /= unit) {
        ++index;
        divisor *= static_cast<double>(unit);
    }
    const char letter = "KMGTPE"[index];
    const double value = static_cast<double>(count) / divisor;
    return padded ? fmt::format("{:6.2f} {}B", value, letter)
                  : fmt::format("{:.2f} {}B", value, letter);
}

}  // namespace divuruv
