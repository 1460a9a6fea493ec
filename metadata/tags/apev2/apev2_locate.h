#pragma once
// Finding APEv2 tags in a file: at the end (before a Lyrics3 v2 block and an
// ID3v1 tag) and at the start (right behind an ID3v2 tag, if there is one).

#include <cstdint>
#include <optional>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/tags/apev2/apev2_items.h"

namespace tw {

/// Header and footer flag bits (APEv2).
inline constexpr std::uint32_t kApeHasHeader = 0x80000000u;
inline constexpr std::uint32_t kApeIsHeader = 0x20000000u;
/// What a written tag's footer and header say: the tag has a header (bit 31)
/// and a footer (bit 30 clear); bit 29 marks the header. Readers take either
/// this or the form with bit 30 set that some writers use.
inline constexpr std::uint32_t kApeFooterFlags = 0x80000000u;
inline constexpr std::uint32_t kApeHeaderFlags = 0xA0000000u;
inline constexpr std::uint32_t kApeVersion = 2000;
inline constexpr std::uint64_t kApeHeaderSize = 32;

/// Where one tag lies: [begin, end) holds the header (when there is one), the
/// items [itemsBegin, itemsBegin + itemsSize) and the footer (for a tag at the end).
struct ApeTagPlace {
  std::uint64_t begin = 0;
  std::uint64_t itemsBegin = 0;
  std::uint64_t itemsSize = 0;
  std::uint64_t end = 0;
  std::uint32_t itemCount = 0;
  std::uint32_t flags = 0;  // of the footer, or of the header for a tag at the start
};

struct ApeTagPlaces {
  std::optional<ApeTagPlace> atEnd;
  std::optional<ApeTagPlace> atStart;
  /// Where a tag at the end goes: before a Lyrics3 v2 block and an ID3v1 tag.
  std::uint64_t endPoint = 0;
};

/// Looks for both tags, reading only the few bytes that identify them. A
/// header or footer whose size field cannot be right fails with its text.
Result<ApeTagPlaces> locateApeTags(const ByteSource& source);

/// The items of the tag at `place`, reading only that tag's bytes.
Result<std::vector<ApeItem>> readApeItems(const ByteSource& source, const ApeTagPlace& place);

}  // namespace tw
