#pragma once
// The atoms (boxes) of the ISO base media file format: a 32-bit big-endian
// size counting the 8-byte header, a four-character name, the payload. A size
// of 1 means a 64-bit size follows the name (a 16-byte header); a size of 0
// means the atom runs to the end of whatever holds it. Every atom is checked
// against its parent before it is used, and every walk is bounded by the caps
// below, so a hostile file yields a failure and never an unbounded walk.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw::mp4 {

/// At most this many atoms directly inside one parent (or at the top level).
inline constexpr std::size_t kMaxAtomsPerParent = std::size_t{1} << 20;
/// The deepest a path of nested atoms is followed (moov.trak.mdia.minf.stbl is 5).
inline constexpr std::size_t kMaxAtomDepth = 8;

/// "MP4 Atom: " + detail.
Error atomError(std::string_view detail);

struct AtomHeader {
  std::uint64_t offset = 0;     // where the header starts
  std::uint64_t size = 0;       // the whole atom, header included
  std::uint8_t headerSize = 8;  // 16 when the size is in 64-bit form
  std::array<std::uint8_t, 4> name{};

  std::uint64_t dataOffset() const { return offset + headerSize; }
  std::uint64_t dataSize() const { return size - headerSize; }
  std::uint64_t end() const { return offset + size; }
  /// True for the 64-bit size form.
  bool extended() const { return headerSize == 16; }
  /// True when the name is the four characters of `fourcc` ("\xA9nam" for the 0xA9 ones).
  bool is(std::string_view fourcc) const;
};

/// Parses the header at `offset` from `bytes`, the first bytes of the atom
/// (at least 8, 16 for the 64-bit form). The atom must end by `limit`, the end
/// of its parent; a size of 0 makes it end there. Fails with
/// "MP4 Atom: Found an invalid length (< 8)" for a size below its header and
/// the size-mismatch text for an atom running past `limit` or a header cut short.
Result<AtomHeader> parseAtomHeader(ByteView bytes, std::uint64_t offset, std::uint64_t limit);

/// The atoms one after another in [begin, end) of bytes held in memory
/// (offsets are those within `bytes`). Fewer than 8 bytes left at the end are
/// ignored, as other readers do.
Result<std::vector<AtomHeader>> childAtoms(ByteView bytes, std::uint64_t begin, std::uint64_t end);
/// The children of `parent`, whose payload starts `skip` bytes into its data
/// (4 for the version and flags of a full atom such as meta).
Result<std::vector<AtomHeader>> childAtoms(ByteView bytes, const AtomHeader& parent, std::uint64_t skip = 0);

/// The children of `parent` read from a source header by header (one read of
/// at most 16 bytes each), so only the atoms a caller then reads cost more.
/// The parent must lie in the source; its payload starts `skip` bytes into
/// its data.
Result<std::vector<AtomHeader>> childAtoms(const ByteSource& source, const AtomHeader& parent, std::uint64_t skip = 0);

/// The first atom of the list with the name, or nullopt.
std::optional<AtomHeader> findAtom(std::span<const AtomHeader> atoms, std::string_view name);

/// The top-level atoms of a file, read header by header (one read of at most
/// 16 bytes each). The last atom may run past the end of the file (a cut
/// mdat); it is listed with its declared size and the walk stops there.
/// Trailing bytes that do not form an atom end the walk once a "moov" atom has
/// been seen; before that they fail with the atom texts.
Result<std::vector<AtomHeader>> topLevelAtoms(const ByteSource& source);

}  // namespace tw::mp4
