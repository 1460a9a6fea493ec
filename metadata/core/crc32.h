#pragma once
// CRC-32 as Ogg pages carry it: generator polynomial 0x04C11DB7, the bits of
// each byte taken most significant first (no reflection), initial value 0 and
// no final exclusive-or (RFC 3533, section 6).

#include <cstdint>

#include "common/bytes.h"

namespace tw {

/// The CRC of `data`, continuing from `crc` (0 to start afresh).
std::uint32_t crc32Ogg(ByteSpan data, std::uint32_t crc = 0);

/// The CRC of whatever gave `crc` followed by n zero bytes, in O(log n) steps
/// rather than n. Because this CRC has no initial or final exclusive-or, it is
/// linear: crc(a XOR b) = crc(a) XOR crc(b) for equal lengths, which lets a
/// page's CRC be updated for a changed field without reading the page again.
std::uint32_t crc32OggAppendZeros(std::uint32_t crc, std::uint64_t n);

}  // namespace tw
