#pragma once
// Putting a new item list into the bytes of "moov": the free-atom rules
// around the old list, a meta (with its hdlr) and a udta created where they
// are missing, and the sizes of every enclosing atom corrected.

#include <cstdint>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw::mp4 {


struct MoovEdit {
  Bytes moov;                  // the new moov atom
  std::uint64_t changeAt = 0;  // file offset of the first byte replaced
  std::int64_t delta = 0;      // how much moov grew (negative: shrank)
};

/// The moov atom at file offset `moovOffset` (`moov` holds it whole) with its
/// item list replaced by `ilst` (a whole atom; empty bytes remove the list).
/// `padding` is the size of the free atom put after a list that shrank by 1
/// to 7 bytes. Chunk offsets are not touched here.
Result<MoovEdit> replaceIlst(ByteView moov, std::uint64_t moovOffset, const Bytes& ilst, std::uint32_t padding);

/// A "free" atom of `size` bytes (at least 8): its size, "free", zero bytes.
Bytes freeAtom(std::uint32_t size);

}  // namespace tw::mp4
