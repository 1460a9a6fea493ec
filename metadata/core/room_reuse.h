#pragma once
// When a rewritten tag fits in the room of the old one, it keeps that room and
// its padding takes up the difference, so nothing behind it moves. The room
// is kept only while the padding grows by at most 64 KiB over the padding the
// old tag had: small edits stay in place however much padding another tool
// left, and removing a large cover does not leave megabytes of padding.

#include <cstdint>

namespace tw {

/// How much more padding a reused room may hold than the old tag had.
inline constexpr std::uint64_t kPaddingGrowthLimit = 64 * 1024;

/// Whether a tag rewritten in its old room may keep `left` bytes of padding
/// when the old tag had `oldPadding`.
constexpr bool mayKeepRoom(std::uint64_t left, std::uint64_t oldPadding) {
  return left <= kPaddingGrowthLimit || left - kPaddingGrowthLimit <= oldPadding;
}

}  // namespace tw
