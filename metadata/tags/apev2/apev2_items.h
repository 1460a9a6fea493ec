#pragma once
// APEv2 items as they sit in a tag: value size, flags, key, NUL, value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/error.h"

namespace tw {

/// Item flag bits (APEv2): bit 0 read-only, bits 1-2 the item type.
inline constexpr std::uint32_t kApeReadOnly = 1;
inline constexpr std::uint32_t kApeTypeText = 0 << 1;
inline constexpr std::uint32_t kApeTypeBinary = 1 << 1;
inline constexpr std::uint32_t kApeTypeLocator = 2 << 1;

/// The item type (0 text, 1 binary, 2 locator, 3 reserved) from an item's flags.
inline std::uint32_t apeItemType(std::uint32_t flags) { return (flags >> 1) & 3; }

/// One item with its value bytes as stored.
struct ApeItem {
  std::string key;
  std::uint32_t flags = 0;
  Bytes value;
};

/// One item with its value seen where the tag's bytes are.
struct ApeItemView {
  std::string key;
  std::uint32_t flags = 0;
  ByteView value;
};

/// Checks a key: 2 to 255 printable ASCII characters and none of the names
/// that would be mistaken for another tag's signature.
Status checkApeKey(std::string_view key);

/// Parses at most `count` items from the tag's item bytes. Text and locator
/// values must be UTF-8; the reserved item type is refused.
Result<std::vector<ApeItem>> parseApeItems(ByteView items, std::uint32_t count);
/// The same with the values as views into `items`.
Result<std::vector<ApeItemView>> parseApeItemViews(ByteView items, std::uint32_t count);

/// Appends one item. Fails with the too-much-data text when the value does
/// not fit a 32-bit size.
Status appendApeItem(ByteWriter& out, std::string_view key, std::uint32_t flags, ByteSpan value);

}  // namespace tw
