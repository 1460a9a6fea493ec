#pragma once
// File offsets that MP4 atoms hold and that must follow the media data when
// moov changes size: the chunk offsets of "stco" and "co64" tables inside
// moov, the base data offsets of "tfhd" atoms in movie fragments ("moof"),
// and the fragment offsets of the random access table ("mfra"/"tfra").
// Offsets at or after the changed place move by the change in size.

#include <cstdint>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw::mp4 {

/// Moves every chunk offset of moov.trak.mdia.minf.stbl's "stco" and "co64"
/// atoms in `moov` (the whole atom) that is at or after `changeAt` by `delta`.
/// Fails with "Mp4: Found an extended `stco` atom" for an stco atom with a
/// 64-bit size, and with the too-much-data text for an offset that no longer
/// fits its field. On failure `moov` may be partly changed.
Status shiftChunkOffsets(Bytes& moov, std::uint64_t changeAt, std::int64_t delta);

/// New bytes for a range of the file.
struct FieldEdit {
  std::uint64_t offset = 0;
  Bytes bytes;
};

/// The edits that move the offsets held by a top-level "moof" atom (its
/// tfhd base data offsets) or "mfra" atom (its tfra fragment offsets), given
/// whole in `atom` at file offset `atomOffset`. Fails with
/// "Mp4: Found an extended `tfhd` atom" for a tfhd atom with a 64-bit size.
Result<std::vector<FieldEdit>> fragmentOffsetEdits(ByteView atom, std::uint64_t atomOffset, std::uint64_t changeAt,
                                                   std::int64_t delta);

}  // namespace tw::mp4
