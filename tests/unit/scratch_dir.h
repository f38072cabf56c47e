#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/package.h"
#include "common/run_settings.h"

namespace divuruv::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "divuruv-unit-XXXXXX");
        path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Permission bits of a file, or -1 when it cannot be read.
inline int modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Restores the run settings, the catalogue, the creation mask and the working directory a test
// changed.
class SettingsGuard {
public:
    SettingsGuard() : saved_(runSettings()), catalogue_(catalogue()), mask_(::umask(022)) {
        ::umask(mask_);
        char* cwd = ::getcwd(nullptr, 0);
        cwd_ = cwd ? cwd : "";
        std::free(cwd);
    }
    ~SettingsGuard() {
        runSettings() = saved_;
        catalogue() = catalogue_;
        ::umask(mask_);
        if (::chdir(cwd_.c_str()) != 0) {
        }
    }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;

private:
    RunSettings saved_;
    Catalogue catalogue_;
    mode_t mask_;
    std::string cwd_;
};

// Decompresses a gzip file with zlib's reader, which checks the CRC and length.
inline std::string gunzipFile(const std::string& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    std::string out;
    char buffer[8192];
    int count;
    while ((count = gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, count);
    EXPECT_EQ(count, 0) << "gzread failed";
    gzclose(in);
    return out;
}

}  // namespace divuruv::testing
