#pragma once
// The frame walk of ID3v2.2, 2.3 and 2.4 tags: every frame turned into its
// version 2.4 ID and decoded content, or into the raw form it is kept in.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw {

/// Version 2.4 frame format flags.
namespace id3v2_frame_flags {
inline constexpr std::uint8_t kGrouping = 0x40;
inline constexpr std::uint8_t kCompression = 0x08;
inline constexpr std::uint8_t kEncryption = 0x04;
inline constexpr std::uint8_t kUnsynchronisation = 0x02;
inline constexpr std::uint8_t kDataLengthIndicator = 0x01;
}  // namespace id3v2_frame_flags

/// The memory that the inflated frames of one tag may hold together: a
/// constant plus a multiple of the tag's stored size, never more than
/// kMaxInflatedTag. A tag that needs more fails with the too-much-data text.
inline constexpr std::size_t kInflateAllowance = std::size_t{1} << 20;
inline constexpr std::size_t kInflateRatio = 2;
inline constexpr std::size_t kMaxInflatedTag = std::size_t{64} << 20;
std::size_t inflateBudget(std::size_t storedTagSize);

struct Id3v2Frame {
  /// The version 2.4 frame ID.
  std::string id;
  /// The version 2.4 format flags that go with the body when the frame is kept.
  std::uint16_t flags = 0;
  /// The body as it is kept, when it is the stored bytes of a version 2.4
  /// frame that needed no decoding (or could not be decoded): a view of the
  /// tag's bytes, which outlive the frame.
  ByteSpan stored;
  /// The body as it is kept otherwise: the decoded content, or the stored
  /// fields rearranged into the version 2.4 layout.
  Bytes decoded;
  bool isDecoded = false;
  /// Where the content starts in the body (after a group byte or data length
  /// indicator kept with it).
  std::size_t contentOffset = 0;
  /// The content is encrypted: it is kept, never interpreted.
  bool encrypted = false;
  /// The content is still compressed (a frame kind that is never converted,
  /// so it is not inflated): it is kept as stored and written back
  /// compressed, never interpreted.
  bool compressed = false;

  void setDecoded(Bytes bytes) {
    decoded = std::move(bytes);
    isDecoded = true;
  }
  ByteView body() const { return isDecoded ? ByteView(decoded) : ByteView(stored); }
  ByteView content() const { return body().from(contentOffset); }
  /// The body as bytes of its own, for a frame that is kept as it is.
  Bytes takeBody() { return isDecoded ? std::move(decoded) : Bytes(stored.begin(), stored.end()); }
};

/// Walks the frames of a tag; the frames view into `frames`, whose bytes
/// must outlive them. `frames` is the tag body after the extended
/// header, with tag-level unsynchronisation already undone for versions 2.2
/// and 2.3; `allUnsynchronised` is the tag-level flag of a version 2.4 tag,
/// taken to mean that every frame is unsynchronised. The walk stops at
/// padding, at an invalid frame ID and at a frame running past the end;
/// frames with no version 2.4 counterpart are left out. Only frames of the
/// kinds that become items or pictures are inflated, within inflateBudget of
/// the tag; other compressed frames are kept compressed. Fails only when a
/// compressed frame cannot be inflated or the budget runs out.
Result<std::vector<Id3v2Frame>> readId3v2Frames(ByteView frames, std::uint8_t major,
                                                bool allUnsynchronised);

}  // namespace tw
