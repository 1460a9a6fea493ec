#pragma once
// The room-reuse rule every tag writer follows. When a rewritten tag fits in
// the room of the old one, it keeps that room and its padding takes up the
// difference, so nothing behind it moves. The room is kept only while the
// padding grows by at most 64 KiB over the padding the old tag had: small
// edits stay in place however much padding another tool left, and removing a
// large cover does not leave megabytes of padding. A tag that does not keep
// its room gets newTagPadding: the save's preferred padding (SaveOptions).
//
// The writers differ only in how they know the old padding: FLAC (the final
// PADDING block), MP4 (the free atoms beside ilst) and Ogg (the bytes behind
// the comment list) read its length from the structure and call mayKeepRoom;
// an ID3v2 tag records no padding length, so its writers (a leading tag, the
// ID3 chunk of WAV and AIFF, DSDIFF's ID3 chunk) give the old body to
// paddingInRoom, which counts its trailing zero bytes only as far as the rule
// needs.

#include <cstdint>
#include <optional>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"

namespace tw {

/// How much more padding a reused room may hold than the old tag had.
inline constexpr std::uint64_t kPaddingGrowthLimit = 64 * 1024;

/// The padding of a tag that does not keep an old room (a new tag, or one
/// that outgrew its room or would leave too much of it): the save's preferred
/// padding, none when it prefers none. A format whose padding has a least
/// size (an MP4 free atom's header) raises it to that.
constexpr std::uint64_t newTagPadding(std::optional<std::uint32_t> preferred) { return preferred.value_or(0); }

/// Whether a tag rewritten in its old room may keep `left` bytes of padding
/// when the old tag had `oldPadding`.
constexpr bool mayKeepRoom(std::uint64_t left, std::uint64_t oldPadding) {
  return left <= kPaddingGrowthLimit || left - kPaddingGrowthLimit <= oldPadding;
}

/// The bytes [begin, end) of a source: an old tag's body, whose trailing
/// zero bytes are its padding.
struct OldTagBody {
  const ByteSource& source;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

/// The padding of a new ID3v2 tag of `needed` bytes (header and frames)
/// written where the old one took `room` bytes: what the room leaves when
/// the tag fits and mayKeepRoom allows it, the old padding being the zero
/// bytes that end `old`; else `newPadding` (newTagPadding). Fails only when
/// reading the old body fails.
Result<std::uint64_t> paddingInRoom(std::uint64_t room, std::uint64_t needed, const OldTagBody& old,
                                    std::uint64_t newPadding);

}  // namespace tw
