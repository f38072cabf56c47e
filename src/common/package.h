#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace divuruv {

// Where a package's file came from in this run.
enum class PackageSource { network, cache, earlier };

// One catalogue entry; shared between the catalogue and the passes that fill it in.
struct Package {
    std::string name;
    std::string version;
    std::string filename;
    std::string url_path;
    std::string md5sum;
    std::int64_t size = 0;
    PackageSource source = PackageSource::network;
};

using PackagePtr = std::shared_ptr<Package>;

// Directory name (as written in the catalogue line) -> package name -> package.
// Ordered maps: every walk over the catalogue is in byte order of the keys.
using Catalogue = std::map<std::string, std::map<std::string, PackagePtr>>;

// The run's catalogue, replaced whole by every catalogue load.
Catalogue& catalogue();

// The repository's checksum lines that name the stub, exactly as read, in file order;
// loaded at most once per run. The other lines are used as they stream past.
std::vector<std::string>& checksumLines();

}  // namespace divuruv
