#pragma once
// The metadata blocks of a native FLAC stream (FLAC format, METADATA_BLOCK):
// "fLaC", then blocks of a 4-byte header (last-block flag in the top bit,
// 7-bit type, 24-bit big-endian body length) and a body, STREAMINFO first.
// The audio frames begin right after the block whose last-block flag is set.

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"

namespace tw {

enum class FlacBlockType : std::uint8_t {
  StreamInfo = 0,
  Padding = 1,
  Application = 2,
  SeekTable = 3,
  VorbisComment = 4,
  CueSheet = 5,
  Picture = 6,
};

/// The largest body a block can hold: its length field has 24 bits.
inline constexpr std::uint32_t kMaxFlacBlockLength = 0xFFFFFF;
/// Blocks walked before a stream is refused as too much data.
inline constexpr std::size_t kMaxFlacBlocks = 4096;
inline constexpr std::uint64_t kFlacBlockHeaderSize = 4;

struct FlacBlock {
  std::uint64_t offset = 0;  // of the block header
  std::uint8_t type = 0;     // 7 bits
  bool last = false;
  std::uint32_t length = 0;  // of the body

  bool is(FlacBlockType t) const { return type == static_cast<std::uint8_t>(t); }
  std::uint64_t bodyOffset() const { return offset + kFlacBlockHeaderSize; }
  std::uint64_t size() const { return kFlacBlockHeaderSize + length; }
  std::uint64_t end() const { return offset + size(); }
};

struct FlacMetadata {
  std::uint64_t streamOffset = 0;  // of "fLaC"
  /// Every block up to the one with the last-block flag; STREAMINFO first.
  std::vector<FlacBlock> blocks;
  /// Where the audio frames begin.
  std::uint64_t end() const { return blocks.back().end(); }
};

/// Walks the blocks of the FLAC stream at `streamOffset`, reading only their
/// headers. Fails with "Flac: File missing \"fLaC\" stream marker" or "Flac:
/// File missing mandatory STREAMINFO block" (the first block must be
/// STREAMINFO), with the size-mismatch text when a block runs past the end
/// of the source, and with the too-much-data text after kMaxFlacBlocks
/// blocks without a last one.
Result<FlacMetadata> readFlacBlocks(const ByteSource& source, std::uint64_t streamOffset);

/// The body of a block, read after checking it lies inside the source.
Result<Bytes> readFlacBlockBody(const ByteSource& source, const FlacBlock& block);

/// A block header. The caller keeps `length` within kMaxFlacBlockLength.
Bytes flacBlockHeader(FlacBlockType type, bool last, std::uint32_t length);
/// A header for a block of any type, such as one kept as it was read.
Bytes flacBlockHeader(std::uint8_t type, bool last, std::uint32_t length);

}  // namespace tw
