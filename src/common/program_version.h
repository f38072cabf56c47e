/*
 * Holds the program's version as a compile-time text constant.
 */
#pragma once

namespace divuruv {

inline constexpr const char* programVersion = "1.0.2.45";

}  // namespace divuruv
