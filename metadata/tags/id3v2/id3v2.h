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
  /// The footer flag, which only version 2.4 has.
  bool claimsFooter() const { return major == 4 && (flags & 0x10); }
};

/// Parses a 10-byte header ("ID3", version, flags, synchsafe size); nullopt
/// when the bytes do not start with "ID3" or are fewer than 10. The version
/// is not checked here: reading a tag of an unknown version fails.
std::optional<Id3v2Header> parseId3v2Header(ByteView bytes);

/// Converts a whole tag (header included) into a GenericTag.
Result<GenericTag> readId3v2(ByteView tag);

/// Renders an ID3v2.4 tag: header, frames, padding. A tag that gives no
/// frame gives no bytes. Fails with the too-much-data text when frames and
/// padding reach 2^28.
Result<Bytes> renderId3v2(const GenericTag& tag, const SaveOptions& options);

/// The ID3v2 tag at the very start of a stream, if there is one.
Result<std::optional<GenericTag>> readLeadingId3v2(Stream& source);

/// The bytes the ID3v2 tag at the very start of a stream takes: the header,
/// the body and, when its header claims one and the "3DI" signature really
/// follows the body, the 10-byte footer; 0 without a tag. Reads only those
/// few bytes, so a false footer flag never costs the audio behind the tag,
/// and leaves the position where it was.
Result<std::uint64_t> leadingId3v2Length(Stream& source);

/// Replaces (or removes, for empty `newTag` bytes) the ID3v2 tag at the start
/// of `file`; with none there, puts `newTag` in front.
void replaceLeadingId3v2(Bytes& file, ByteSpan newTag);

}  // namespace tw
