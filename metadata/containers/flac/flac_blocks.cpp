/*
 * Walks the chain of FLAC metadata blocks and builds headers for new ones. Each header's length
 * gives the position of the next, so every range is checked against the source before the walk
 * steps on. The walk collects only positions, types and lengths; bodies are read later from the
 * blocks it returned.
 */
#include "metadata/containers/flac/flac_blocks.h"

#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/tag_model.h"

namespace tw {

namespace {

constexpr std::uint64_t kMarkerSize = 4;

}  // namespace

Result<FlacMetadata> readFlacBlocks(const ByteSource& source, std::uint64_t streamOffset) {
  auto marker = source.readUpTo(streamOffset, kMarkerSize);
  if (!marker) return std::unexpected(marker.error());
  if (!ByteView(*marker).startsWith(0, "fLaC"))
    return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Flac, "File missing \"fLaC\" stream marker"));

  FlacMetadata metadata;
  metadata.streamOffset = streamOffset;
  std::uint64_t at = streamOffset + kMarkerSize;
  bool sawComment = false;
  for (std::size_t n = 0;; ++n) {
    // A 4096th block (n = 4095) flagged as last returns before this test, so exactly
    // kMaxFlacBlocks blocks still pass.
    if (n == kMaxFlacBlocks) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    if (!source.has(at, kFlacBlockHeaderSize)) {
      // Ending right after the marker means there is no first block; ending later means the
      // previous block lacked the last-block flag.
      if (n == 0) return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Flac, "File missing mandatory STREAMINFO block"));
      return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    }
    std::array<std::uint8_t, kFlacBlockHeaderSize> header;
    if (auto s = source.readInto(at, header); !s) return std::unexpected(s.error());
    ByteView h{ByteSpan(header)};
    // The bytes 84 00 01 00 give type 4, last set and length 256.
    FlacBlock block{at, static_cast<std::uint8_t>(*h.u8(0) & 0x7F), (*h.u8(0) & 0x80) != 0, *h.u24be(1)};
    if (n == 0 && !block.is(FlacBlockType::StreamInfo))
      return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Flac, "File missing mandatory STREAMINFO block"));
    if (!source.has(block.bodyOffset(), block.length)) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    // A tag block's body (a picture, the first comment block) is read next,
    // and the header behind it now: at once.
    const bool firstComment = block.is(FlacBlockType::VorbisComment) && !sawComment;
    sawComment = sawComment || block.is(FlacBlockType::VorbisComment);
    if (block.is(FlacBlockType::Picture) || firstComment)
      source.prefetch(block.bodyOffset(), std::uint64_t{block.length} + kFlacBlockHeaderSize);
    metadata.blocks.push_back(block);
    // The only successful return, so the list is never empty and FlacMetadata::end() may use its
    // back.
    if (block.last) return metadata;
    at = block.end();
  }
}

Result<Bytes> readFlacBlockBody(const ByteSource& source, const FlacBlock& block) {
  if (!source.has(block.bodyOffset(), block.length)) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  return source.read(block.bodyOffset(), block.length);
}

Bytes flacBlockHeader(std::uint8_t type, bool last, std::uint32_t length) {
  // Type 6, last, length 0x012345 gives 86 01 23 45. Masking the type keeps its top bit from
  // setting the last-block flag.
  return Bytes{static_cast<std::uint8_t>((last ? 0x80 : 0) | (type & 0x7F)), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

Bytes flacBlockHeader(FlacBlockType type, bool last, std::uint32_t length) {
  return flacBlockHeader(static_cast<std::uint8_t>(type), last, length);
}

}  // namespace tw
