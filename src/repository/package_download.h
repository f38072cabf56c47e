#pragma once

#include <cstdint>
#include <string>

namespace divuruv {

// Loads the checksum lines once and attaches md5sum to the catalogue's packages.
void getListMd5();

// Rebuilds the catalogue, fetches and verifies every package, prints the tables.
void download();

// Fetches and verifies the installer stub into localPath.
void downloadStub(const std::string& localPath);

// A byte count in units of 1024 with two decimals ("117.74 MB"); padded right-aligns
// the number in six characters.
std::string fmtBytes(std::int64_t count, bool padded);

}  // namespace divuruv
