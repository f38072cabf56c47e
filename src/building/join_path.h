#pragma once

#include <string>
#include <string_view>

namespace divuruv {

// dir + "/" + name, without doubling a slash that dir already ends in.
inline std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace divuruv
