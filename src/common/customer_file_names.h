#pragma once

#include <array>
#include <string_view>

namespace divuruv {

// The manifest first, then the three credential files, in this fixed order.
inline constexpr std::array<std::string_view, 4> customerFileNames = {"manifest", "tavrix.xml",
                                                                      "orv.qzd", "norbek.dat"};
inline constexpr std::string_view manifestFileName = "manifest";

// The installer stub's name in the repository, in the temporary directory and in
// unpacked installers; also the stem of every installer's name.
inline constexpr std::string_view stubFileName = "LinuxInstaller";

}  // namespace divuruv
