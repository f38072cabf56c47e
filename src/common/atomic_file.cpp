#include "common/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace divuruv {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    std::string::size_type slash = path_.rfind('/');
    std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    tempPath_ = path_.substr(0, nameStart) + "." + path_.substr(nameStart) + ".partial";
}

AtomicFile::~AtomicFile() {
    if (!committed_) ::unlink(tempPath_.c_str());
}

Error AtomicFile::commit() {
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        return Error("rename " + tempPath_ + " " + path_ + ": " + std::strerror(errno));
    committed_ = true;
    return Error();
}

}  // namespace divuruv
