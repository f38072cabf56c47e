#pragma once

#include <cstdint>
#include <utility>

namespace divuruv {

// Size of a gzip member's fixed header, the part a candidate must have in full.
inline constexpr std::int64_t memberHeaderSize = 10;

// Whether ten bytes form a member header that may start a payload: the magic with the
// deflate method, no text, header-CRC or extra-field flag, a known extra-flags value
// and a known operating system.
bool isPayloadHeader(const unsigned char* header);

// Looks for the next candidate position at or after start in the open file of the
// given size, examining every position. Returns (p, true) for a candidate at p,
// (size, false) when the end was reached without one, (-1, false) when reading failed,
// and (start, false) when start is at or beyond the size.
std::pair<std::int64_t, bool> findPayload(int fd, std::int64_t start, std::int64_t size);

}  // namespace divuruv
