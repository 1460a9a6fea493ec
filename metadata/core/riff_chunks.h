#pragma once
// Chunks of the "EA IFF 85" family: RIFF (WAVE, little-endian sizes) and FORM
// (AIFF and AIFF-C, big-endian sizes). A container is a 4-byte id, a 4-byte
// size counting everything after the size field, and a 4-byte form type,
// followed by chunks: a 4-byte id, a 4-byte size, the data, and one pad byte
// when the size is odd.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"

namespace tw {

/// The byte order of every size field of a container.
enum class ChunkSizeOrder { LittleEndian, BigEndian };

/// The most chunks a walk visits. Real files carry a handful; a walk that
/// reaches this many fails (strict) or stops (lenient).
inline constexpr std::size_t kMaxChunks = 1 << 16;
/// The most bytes a chunk holding text (a RIFF INFO list, an AIFF text
/// chunk) is read into memory with; readers leave a larger one unread.
inline constexpr std::uint64_t kMaxTextChunkSize = 16 * 1024 * 1024;
/// Bytes of a chunk header (id and size), and of a container header (id,
/// size and form type).
inline constexpr std::uint64_t kChunkHeaderSize = 8;
inline constexpr std::uint64_t kContainerHeaderSize = 12;
/// The largest value a 32-bit size field holds.
inline constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFF;

struct ChunkContainer {
  std::uint32_t size = 0;  // bytes after the size field, form type included
  /// Where the container's data ends by its size field: 8 + size.
  std::uint64_t end() const { return kChunkHeaderSize + std::uint64_t{size}; }
};

struct Chunk {
  char id[4] = {};
  std::uint64_t offset = 0;  // of the chunk header
  std::uint32_t size = 0;    // of the data, as the header has it
  /// Where the chunk ends, its pad byte included; never past the end of the
  /// walk, so an odd-sized last chunk without its pad byte ends at the end.
  std::uint64_t end = 0;

  std::uint64_t dataOffset() const { return offset + kChunkHeaderSize; }
  /// The header, the data and the pad byte.
  std::uint64_t length() const { return end - offset; }
  bool is(std::string_view fourCc) const { return fourCc.size() == 4 && std::string_view(id, 4) == fourCc; }
};

/// Reads the container's size field (bytes 4 to 7); 0 when the source is
/// shorter than 8 bytes.
Result<ChunkContainer> readChunkContainer(const ByteSource& source, ChunkSizeOrder order);

/// How a walk treats a chunk whose data runs past the end of the walk.
enum class ChunkWalkMode {
  /// Reading: the chunk is kept with its data cut at the end, and the walk
  /// stops there; the walk also stops after kMaxChunks chunks.
  Lenient,
  /// Writing: the walk fails with the invalid-item-size text, or with the
  /// too-much-data text after kMaxChunks chunks, so a writer never places
  /// bytes inside a chunk it misread.
  Strict,
};

/// The chunks from `from` while at least a chunk header remains before
/// `end`. Reads only the chunk headers; `end` must not pass the source's end.
Result<std::vector<Chunk>> walkChunks(const ByteSource& source, std::uint64_t from, std::uint64_t end,
                                      ChunkSizeOrder order, ChunkWalkMode mode);

/// The chunks of a whole container for a writer: the size field checked
/// against the file (a container larger than the file fails with the
/// invalid-item-size text), then a strict walk from offset 12.
struct ContainerChunks {
  ChunkContainer container;
  std::vector<Chunk> chunks;
  /// Where a chunk added after the others goes: behind the last whole chunk
  /// (offset 12 without one). A remnant of 1 to 7 bytes that no walk reads
  /// as a chunk may follow it before the container's end; a chunk put behind
  /// the remnant would be read from the remnant's first byte and be lost.
  std::uint64_t appendAt() const { return chunks.empty() ? kContainerHeaderSize : chunks.back().end; }
};
Result<ContainerChunks> walkContainerStrict(const ByteSource& source, ChunkSizeOrder order);

/// The chunks of a whole container for a reader: a lenient walk from offset
/// 12 to the container's end or the file's end, whichever comes first.
Result<std::vector<Chunk>> walkContainerLenient(const ByteSource& source, ChunkSizeOrder order);

/// Whether the last of `chunks` is odd-sized and ends its container without
/// its pad byte, so a chunk put after it must be preceded by one.
bool lastChunkLacksPadByte(const std::vector<Chunk>& chunks);

/// A chunk header (id and size) with `size` in the container's byte order.
Bytes chunkHeader(std::string_view id, std::uint32_t size, ChunkSizeOrder order);
/// A whole chunk: header, `data` and a zero pad byte when its length is odd.
/// Fails with the too-much-data text when the data does not fit a size field.
Result<Bytes> makeChunk(std::string_view id, ByteSpan data, ChunkSizeOrder order);
/// Records the container size `size` into bytes 4 to 7 of the planned file,
/// a 4-byte replace; fails with the too-much-data text when it does not fit
/// 32 bits, recording nothing.
Status writeContainerSize(EditPlan& plan, std::uint64_t size, ChunkSizeOrder order);

/// The text a chunk holds: its bytes up to the first zero byte, as UTF-8 when
/// they are well-formed UTF-8 and as Latin-1 otherwise (older writers).
std::string chunkText(ByteSpan data);
/// A 32-bit number in the container's byte order.
Bytes sizeField(std::uint32_t size, ChunkSizeOrder order);

}  // namespace tw
