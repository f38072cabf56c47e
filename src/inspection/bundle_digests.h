#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace divuruv {

// The bundle's own MD5 list, "md5sum.txt", in the bundle.
inline constexpr std::string_view bundleMd5ListName = "md5sum.txt";

// The MD5 of every file met in a bundle, checked at the end against the bundle's
// md5sum.txt, which may come anywhere in the archive. The list is taken in as its bytes
// stream past; only its lines and the files' digests are kept.
class BundleDigests {
public:
    // A file of the bundle other than its md5sum.txt, with the MD5 of its contents.
    void addFile(std::string name, std::string md5);

    // The start of the bundle's md5sum.txt, then its bytes in pieces.
    void beginList();
    void addListBytes(std::string_view bytes);

    // Why the files and the list disagree: the first file that is missing from the list
    // or differs from it, else the first listed name that no file has; empty when every
    // file matches its line.
    Error check();

private:
    void takeLine(std::string_view line);

    std::vector<std::pair<std::string, std::string>> files_;
    std::map<std::string, std::string, std::less<>> listed_;
    std::vector<std::string> listOrder_;
    std::string pendingLine_;
    std::size_t lineNumber_ = 0;
    int lists_ = 0;
    Error listError_;
};

}  // namespace divuruv
