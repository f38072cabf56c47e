#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace divuruv {

inline constexpr std::size_t tarBlockSize = 512;

// One GNU tar header block, field by field.
struct TarHeader {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char gnuFields[167];
};
static_assert(sizeof(TarHeader) == tarBlockSize);

// The header blocks that open a regular-file entry (mode 0640, owner 0, no owner names):
// for a name above 100 bytes a GNU long-name entry comes first. Numbers that do not fit
// their octal field are written in base 256.
std::string tarEntryHeader(std::string_view name, std::int64_t size, std::int64_t mtime);

}  // namespace divuruv
