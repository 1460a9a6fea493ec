#pragma once
// The header packets at the start of an Ogg Vorbis, Opus or Speex stream and
// the pages they occupy. The identification header sits alone on the first
// page; the comment header follows (for Vorbis, with the setup header behind
// it), on pages of its own before the first audio page.

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// "OGG: Expected metadata packet"
inline constexpr const char* kExpectedMetadataPacket = "OGG: Expected metadata packet";
/// The description of a stream whose first packet is not its type's
/// identification header (printed after the type's name).
inline constexpr const char* kMissingMagicSignature = "File missing magic signature";

/// The longest header packet read: room for several pictures at the largest
/// image a picture may hold, in base64.
inline constexpr std::uint64_t kMaxOggHeaderPacket = std::uint64_t{1} << 27;

struct OggHeaders {
  std::uint32_t serial = 0;
  /// Sequence number of the first page.
  std::uint32_t firstSequence = 0;
  /// The comment header packet as it stands, prefix included.
  Bytes comment;
  /// Header packets behind the comment that share its pages (the Vorbis
  /// setup header); set when read for rewriting only.
  std::optional<Bytes> setup;
  /// The pages after the first one up to the end of the last header packet:
  /// [pagesStart, pagesEnd), `pageCount` pages, all of the stream. Set when
  /// read for rewriting only.
  std::uint64_t pagesStart = 0;
  std::uint64_t pagesEnd = 0;
  std::uint64_t pageCount = 0;
  /// Whether the last of those pages ends the stream.
  bool endsStream = false;
};

/// What readOggHeaders reads: the tags alone, or all a rewrite needs.
enum class OggHeaderUse { Read, Rewrite };

/// Reads the identification and comment headers of a stream of `type` (and,
/// for a Rewrite, the setup header and the page layout). Fails with
/// "<Type>: File missing magic signature" when the first packet is not the
/// type's identification header, with kExpectedMetadataPacket when the
/// comment header is missing or has the wrong prefix, with the paging texts
/// for broken pages. For a rewrite the header packets must fill whole pages
/// of their own, else kExpectedMetadataPacket.
Result<OggHeaders> readOggHeaders(const ByteSource& source, AudioFileType type, OggHeaderUse use);

/// The Vorbis comment inside a comment header packet (past its prefix).
ByteView commentOf(AudioFileType type, ByteView packet);

/// The start of a comment header packet, for the comment to be rendered
/// behind it: "\x03vorbis" for Vorbis, "OpusTags" for Opus, nothing for
/// Speex; with room for `capacity` bytes in all.
Bytes commentPacketStart(AudioFileType type, std::size_t capacity);

/// Whether a rendered comment of `type` ends with the framing bit.
inline bool commentHasFramingBit(AudioFileType type) { return type == AudioFileType::Vorbis; }

}  // namespace tw
