#include "building/tar_header.h"

#include <algorithm>
#include <cstring>

namespace divuruv {

namespace {

constexpr char longLinkName[] = "././@LongLink";

// Octal digits filling all but the last byte of the field, which stays NUL; values
// that do not fit (or are negative) go big-endian in base 256 with the top bit set.
template <std::size_t N>
void putNumber(char (&field)[N], std::int64_t value) {
    constexpr int digits = static_cast<int>(N) - 1;
    bool fitsOctal = value >= 0 && (static_cast<std::uint64_t>(value) >> (3 * digits)) == 0;
    if (fitsOctal) {
        auto rest = static_cast<std::uint64_t>(value);
        for (int i = digits - 1; i >= 0; --i) {
            field[i] = static_cast<char>('0' + (rest & 7));
            rest >>= 3;
        }
        field[N - 1] = '\0';
        return;
    }
    for (std::size_t i = N; i-- > 0;) {
        field[i] = static_cast<char>(value & 0xff);
        value >>= 8;  // arithmetic shift: a negative value fills with 0xff
    }
    field[0] = static_cast<char>(static_cast<unsigned char>(field[0]) | 0x80);
}

template <std::size_t N>
void putText(char (&field)[N], std::string_view text) {
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

TarHeader makeBlock(std::string_view name, char typeflag, std::int64_t size, std::int64_t mtime,
                    std::string_view mode) {
    TarHeader header;
    std::memset(&header, 0, sizeof header);
    putText(header.name, name);
    putText(header.mode, mode);
    putText(header.uid, "0000000");
    putText(header.gid, "0000000");
    putNumber(header.size, size);
    putNumber(header.mtime, mtime);
    header.typeflag = typeflag;
    std::memcpy(header.magic, "ustar ", 6);
    std::memcpy(header.version, " ", 2);
    putText(header.devmajor, "0000000");
    putText(header.devminor, "0000000");

    std::memset(header.chksum, ' ', sizeof header.chksum);
    unsigned sum = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    for (std::size_t i = 0; i < sizeof header; ++i) sum += bytes[i];
    // Six octal digits, a NUL and the space that is already there.
    for (int i = 5; i >= 0; --i) {
        header.chksum[i] = static_cast<char>('0' + (sum & 7));
        sum >>= 3;
    }
    header.chksum[6] = '\0';
    return header;
}

void appendBlock(std::string& out, const TarHeader& header) {
    out.append(reinterpret_cast<const char*>(&header), sizeof header);
}

}  // namespace

std::string tarEntryHeader(std::string_view name, std::int64_t size, std::int64_t mtime) {
    std::string blocks;
    if (name.size() > sizeof(TarHeader::name)) {
        std::size_t dataSize = name.size() + 1;  // the name and its NUL
        appendBlock(blocks, makeBlock(longLinkName, 'L', static_cast<std::int64_t>(dataSize), 0,
                                      "0000000"));
        blocks.append(name);
        blocks.append((dataSize + tarBlockSize - 1) / tarBlockSize * tarBlockSize - name.size(),
                      '\0');
    }
    appendBlock(blocks, makeBlock(name, '0', size, mtime, "0000640"));
    return blocks;
}

}  // namespace divuruv
