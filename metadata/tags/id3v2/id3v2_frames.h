#pragma once
// The frame walk of ID3v2.2, 2.3 and 2.4 tags: every frame turned into its
// version 2.4 ID and decoded content, or into the raw form it is kept in.

#include <cstdint>
#include <string>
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
  /// The version 2.4 format flags that go with `body` when the frame is kept.
  std::uint16_t flags = 0;
  /// The body as it is kept: the stored bytes of a version 2.4 frame that
  /// needed no decoding (or could not be decoded), else the decoded content.
  Bytes body;
  /// Where the content starts in `body` (after a group byte or data length
  /// indicator kept with it).
  std::size_t contentOffset = 0;
  /// The content is encrypted: it is kept, never interpreted.
  bool encrypted = false;
  /// The content is still compressed (a frame kind that is never converted,
  /// so it is not inflated): it is kept as stored and written back
  /// compressed, never interpreted.
  bool compressed = false;

  ByteView content() const { return ByteView(body).from(contentOffset); }
};

/// Walks the frames of a tag. `frames` is the tag body after the extended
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
