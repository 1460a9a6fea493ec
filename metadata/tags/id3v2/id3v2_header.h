#pragma once
// ID3v2 tag-level helpers: the tag header, the unsynchronisation scheme and
// the size limit of a written tag.

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw {

/// Header flag bits (ID3v2.2 to 2.4).
namespace id3v2_flags {
inline constexpr std::uint8_t kUnsynchronisation = 0x80;
inline constexpr std::uint8_t kCompressionV22 = 0x40;  // version 2.2 only
inline constexpr std::uint8_t kExtendedHeader = 0x40;  // versions 2.3 and 2.4
}  // namespace id3v2_flags

struct Id3v2Header {
  std::uint8_t major = 4;
  std::uint8_t minor = 0;
  std::uint8_t flags = 0;
  std::uint32_t size = 0;  // synchsafe size field: bytes after the 10-byte header
  /// The footer flag, which only version 2.4 has.
  bool claimsFooter() const { return major == 4 && (flags & 0x10); }
};

/// Parses a 10-byte header ("ID3", version, flags, synchsafe size); nullopt
/// when the bytes do not start with "ID3" or are fewer than 10. The version
/// is not checked here: reading a tag of an unknown version fails.
std::optional<Id3v2Header> parseId3v2Header(ByteView bytes);

/// Undoes unsynchronisation: every 0xFF 0x00 pair becomes 0xFF.
Bytes removeUnsynchronisation(ByteView bytes);

/// The largest value a 28-bit synchsafe size can hold, plus one.
inline constexpr std::uint64_t kId3v2SizeLimit = std::uint64_t{1} << 28;

/// Fails with the too-much-data text when frames and padding together reach
/// 2^28 bytes, the most a synchsafe tag size can express.
Status checkId3v2TagSize(std::uint64_t frameBytes, std::uint64_t paddingBytes);

}  // namespace tw
