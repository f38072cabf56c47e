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

// Where a name given relative to baseDir is: absolute names and an empty baseDir leave it
// as it is (then it is relative to the working directory).
inline std::string pathUnder(const std::string& baseDir, const std::string& name) {
    if (baseDir.empty() || (!name.empty() && name.front() == '/')) return name;
    return joinPath(baseDir, name);
}

}  // namespace divuruv
