#pragma once
// ID3v2 tag-level helpers: the unsynchronisation scheme and the tag header
// written for version 2.4.

#include <cstdint>

#include "metadata/core/byte_view.h"
#include "metadata/core/bytes.h"

namespace tw {

/// Header flag bits (ID3v2.2 to 2.4).
namespace id3v2_flags {
inline constexpr std::uint8_t kUnsynchronisation = 0x80;
inline constexpr std::uint8_t kCompressionV22 = 0x40;  // version 2.2 only
inline constexpr std::uint8_t kExtendedHeader = 0x40;  // versions 2.3 and 2.4
}  // namespace id3v2_flags

/// Undoes unsynchronisation: every 0xFF 0x00 pair becomes 0xFF.
Bytes removeUnsynchronisation(ByteView bytes);

/// The largest value a 28-bit synchsafe size can hold, plus one.
inline constexpr std::uint64_t kId3v2SizeLimit = std::uint64_t{1} << 28;

}  // namespace tw
