#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace divuruv {

// Loads the checksum lines once and attaches md5sum to the catalogue's packages.
void getListMd5();

// Called at the end of a distribution's table: its packages are all fetched and verified.
using DistributionFetched = std::function<void(const std::string& directory)>;

// Rebuilds the catalogue, fetches and verifies every package, prints the tables. The
// stub is fetched alongside, after the first distribution's packages.
void download(const DistributionFetched& fetched = {});

// Within download's callback: waits for the stub fetched alongside the packages and checks
// its MD5, without a word; true when it is good. Whatever it meets is kept for
// downloadStub, which reports it at its place.
bool stubVerifiedAhead();

// Fetches and verifies the installer stub into localPath.
void downloadStub(const std::string& localPath);

// A byte count in units of 1024 with two decimals ("117.74 MB"); padded right-aligns
// the number in six characters.
std::string fmtBytes(std::int64_t count, bool padded);

}  // namespace divuruv
