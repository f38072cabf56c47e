#pragma once

#include <string_view>

namespace divuruv {

// Names of what the program keeps in the temporary directory besides the packages: the
// two lists, the bundle and its MD5 list, and what repackaging unpacks there. The stub and
// the customer files (customer_file_names.h) lie there too.
inline constexpr std::string_view catalogueListName = "latest.txt";
inline constexpr std::string_view checksumListName = "md5.txt";
inline constexpr std::string_view bundleFileName = "packages.tgz";
inline constexpr std::string_view bundleMd5ListName = "md5sum.txt";
inline constexpr std::string_view installerCopyName = "LinuxInstaller_cust";
inline constexpr std::string_view customerDirName = "customer";
// Where a second installer written at the same time keeps its bundle's md5sum.txt.
inline constexpr std::string_view secondBundleDirName = "bundle2";
// Locked for as long as the run that made the directory lives (temp_dir_mark.h).
inline constexpr std::string_view liveMarkName = ".divuruv-live";

// Whether a file of this name in the temporary directory is one of the program's own.
bool isOwnTempFileName(std::string_view name);

}  // namespace divuruv
