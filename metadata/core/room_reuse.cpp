#include "metadata/core/room_reuse.h"

#include <algorithm>

namespace tw {

namespace {

/// Whether the body ends in at least `count` zero bytes; only those bytes are read.
Result<bool> endsInZeros(const OldTagBody& old, std::uint64_t count) {
  if (old.end < old.begin || old.end - old.begin < count) return false;
  auto tail = old.source.read(old.end - count, count);
  if (!tail) return std::unexpected(tail.error());
  return std::all_of(tail->begin(), tail->end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

Result<std::uint64_t> paddingInRoom(std::uint64_t room, std::uint64_t needed, const OldTagBody& old,
                                    std::uint64_t newPadding) {
  if (room < needed) return newPadding;
  const std::uint64_t left = room - needed;
  if (mayKeepRoom(left, 0)) return left;
  // The old padding need not be counted in full: the rule holds when the
  // growth over the limit is zero bytes the old body already ended in.
  auto had = endsInZeros(old, left - kPaddingGrowthLimit);
  if (!had) return std::unexpected(had.error());
  return *had ? left : newPadding;
}

}  // namespace tw
