#pragma once
// ID3v2: reading versions 2.2, 2.3 and 2.4 into a GenericTag and rendering a
// GenericTag as a version 2.4 tag.

#include <cstdint>
#include <optional>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/core/stream.h"
#include "metadata/tag_model.h"

namespace tw {

struct Id3v2Header {
  std::uint8_t major = 4;
  std::uint8_t minor = 0;
  std::uint8_t flags = 0;
  std::uint32_t size = 0;  // synchsafe size field: bytes after the 10-byte header
  bool hasFooter() const { return major == 4 && (flags & 0x10); }
  /// Header + size (+ 10 for a footer).
  std::uint64_t totalSize() const { return 10ull + size + (hasFooter() ? 10 : 0); }
};

/// Parses a 10-byte header ("ID3", version, flags, synchsafe size); nullopt
/// when the bytes are not one.
std::optional<Id3v2Header> parseId3v2Header(ByteView bytes);

/// Converts a whole tag (header included) into a GenericTag.
Result<GenericTag> readId3v2(ByteView tag);

/// Renders an ID3v2.4 tag: header, frames, padding. An empty tag gives no
/// bytes. Fails with the too-much-data text when frames and padding reach 2^28.
Result<Bytes> renderId3v2(const GenericTag& tag, const SaveOptions& options);

/// The ID3v2 tag at the very start of a stream, if there is one.
Result<std::optional<GenericTag>> readLeadingId3v2(Stream& source);

/// Replaces (or removes, for empty `newTag` bytes) the ID3v2 tag at the start
/// of `file`; with none there, puts `newTag` in front.
void replaceLeadingId3v2(Bytes& file, ByteSpan newTag);

}  // namespace tw
