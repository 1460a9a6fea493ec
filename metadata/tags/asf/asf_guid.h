#pragma once
// ASF object identifiers. A GUID is written in the text form the ASF
// specification uses and stored as it appears in a file: the first three
// groups little-endian, the last two byte by byte.

#include <array>
#include <cstdint>
#include <string_view>

#include "metadata/core/byte_view.h"

namespace tw {

using AsfGuid = std::array<std::uint8_t, 16>;

namespace asf_detail {
constexpr std::uint8_t hexDigit(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}
constexpr std::uint8_t hexByte(std::string_view text, std::size_t at) {
  return static_cast<std::uint8_t>(hexDigit(text[at]) << 4 | hexDigit(text[at + 1]));
}
}  // namespace asf_detail

/// "75B22630-668E-11CF-A6D9-00AA0062CE6C" as the 16 bytes of a file.
consteval AsfGuid asfGuid(std::string_view text) {
  using asf_detail::hexByte;
  // Offsets of each byte's two digits in the text, in file order.
  constexpr std::array<std::size_t, 16> kAt{6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
  AsfGuid out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = hexByte(text, kAt[i]);
  return out;
}

// Top-level objects.
inline constexpr AsfGuid kAsfHeaderObject = asfGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr AsfGuid kAsfDataObject = asfGuid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
// Objects of the header.
inline constexpr AsfGuid kAsfFileProperties = asfGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline constexpr AsfGuid kAsfStreamProperties = asfGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
inline constexpr AsfGuid kAsfHeaderExtension = asfGuid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
inline constexpr AsfGuid kAsfCodecList = asfGuid("86D15240-311D-11D0-A3A4-00A0C90348F6");
inline constexpr AsfGuid kAsfContentDescription = asfGuid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr AsfGuid kAsfExtendedContentDescription = asfGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
inline constexpr AsfGuid kAsfPadding = asfGuid("1806D474-CADF-4509-A4BA-9AABCB96AAE8");
// Objects of the header extension.
inline constexpr AsfGuid kAsfMetadataLibrary = asfGuid("44231C94-9498-49D1-A141-1D134E457054");
/// The header extension's first reserved field.
inline constexpr AsfGuid kAsfReserved1 = asfGuid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
// Stream types.
inline constexpr AsfGuid kAsfAudioMedia = asfGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");

/// Whether the 16 bytes at `at` are `guid`.
inline bool isGuidAt(const ByteView& view, std::size_t at, const AsfGuid& guid) {
  auto bytes = view.sub(at, guid.size());
  if (!bytes) return false;
  for (std::size_t i = 0; i < guid.size(); ++i)
    if (*bytes->u8(i) != guid[i]) return false;
  return true;
}

/// Every object: its GUID, then its size (header included) as a QWORD.
inline constexpr std::uint64_t kAsfObjectHeaderSize = 24;

}  // namespace tw
