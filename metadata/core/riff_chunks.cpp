/*
 * Walks the chunks of RIFF and FORM containers and builds the bytes for new ones. The container's
 * own size field decides where a walk ends. The strict entry point refuses a size that disagrees
 * with the file, while the lenient one shortens the walk to what is there, and both then share one
 * loop over the chunk headers. The byte order is passed in by the caller at each step, so the same
 * order must be used for reading a container and for writing back to it.
 */
#include "metadata/core/riff_chunks.h"

#include <algorithm>
#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/utf8.h"

namespace tw {

namespace {

/// A chunk at least this large holds the audio.
constexpr std::uint64_t kAudioChunkSize = std::uint64_t{1} << 20;

std::uint32_t sizeAt(ByteView bytes, std::size_t at, ChunkSizeOrder order) {
  return order == ChunkSizeOrder::LittleEndian ? bytes.u32le(at).value_or(0) : bytes.u32be(at).value_or(0);
}

}  // namespace

Result<ChunkContainer> readChunkContainer(const ByteSource& source, ChunkSizeOrder order) {
  // Size 0 puts end() at 8, below the 12-byte container header, so a strict walk fails and a
  // lenient one finds no chunks.
  if (source.size() < kChunkHeaderSize) return ChunkContainer{};
  auto header = source.read(0, kChunkHeaderSize);
  if (!header) return std::unexpected(header.error());
  return ChunkContainer{sizeAt(*header, 4, order)};
}

Result<std::vector<Chunk>> walkChunks(const ByteSource& source, std::uint64_t from, std::uint64_t end,
                                      ChunkSizeOrder order, ChunkWalkMode mode) {
  const bool strict = mode == ChunkWalkMode::Strict;
  std::vector<Chunk> chunks;
  std::uint64_t at = from;
  // `at` can start beyond `end`: a lenient walk begins at 12 even when the container ends at 8.
  // Testing that first keeps the unsigned subtraction from wrapping.
  while (at <= end && end - at >= kChunkHeaderSize) {
    if (chunks.size() == kMaxChunks) {
      if (strict) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
      break;
    }
    std::array<std::uint8_t, kChunkHeaderSize> header;
    if (auto s = source.readInto(at, header); !s) return std::unexpected(s.error());
    Chunk chunk;
    std::copy_n(header.begin(), 4, chunk.id);
    chunk.offset = at;
    chunk.size = sizeAt(ByteView(ByteSpan(header)), 4, order);
    const std::uint64_t dataEnd = chunk.dataOffset() + chunk.size;
    if (dataEnd > end) {
      if (strict) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
      // Only `end` is cut; `size` keeps the declared value. A chunk at 100 with size 50 in a walk
      // ending at 120 has 12 bytes of data, so take the available length from `end`.
      chunk.end = end;
      chunks.push_back(chunk);
      break;
    }
    // A pad byte the container has no room for is no fault: writers differ
    // on whether the last chunk's pad byte is counted.
    chunk.end = std::min(dataEnd + (chunk.size & 1), end);
    chunks.push_back(chunk);
    // Behind the audio come the tag and text chunks, whose headers and data
    // are read next: at once, when they are few.
    if (chunk.size >= kAudioChunkSize) source.prefetch(chunk.end, end - chunk.end);
    at = chunk.end;
  }
  return chunks;
}

Result<ContainerChunks> walkContainerStrict(const ByteSource& source, ChunkSizeOrder order) {
  auto container = readChunkContainer(source, order);
  if (!container) return std::unexpected(container.error());
  // The smallest size field accepted is 4, the form type alone, which gives an end of 12 and an
  // empty list.
  if (source.size() < container->end() || container->end() < kContainerHeaderSize)
    return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  auto chunks = walkChunks(source, kContainerHeaderSize, container->end(), order, ChunkWalkMode::Strict);
  if (!chunks) return std::unexpected(chunks.error());
  return ContainerChunks{*container, std::move(*chunks)};
}

Result<std::vector<Chunk>> walkContainerLenient(const ByteSource& source, ChunkSizeOrder order) {
  auto container = readChunkContainer(source, order);
  if (!container) return std::unexpected(container.error());
  // Bytes behind the container's declared end are left out, and a size field larger than the file
  // is cut to the file.
  const std::uint64_t end = std::min(container->end(), source.size());
  return walkChunks(source, kContainerHeaderSize, end, order, ChunkWalkMode::Lenient);
}

std::string chunkText(ByteSpan data) {
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  const ByteSpan text = data.first(static_cast<std::size_t>(nul - data.begin()));
  // Only the bytes before the zero are judged, so what follows it cannot change the encoding
  // chosen. "caf" followed by a lone 0xE9 is not UTF-8 and is read as Latin-1 "café".
  if (isValidUtf8(text)) return std::string(text.begin(), text.end());
  return latin1ToUtf8(text);
}

Status writeContainerSize(EditPlan& plan, std::uint64_t size, ChunkSizeOrder order) {
  // Must come before the cast, which would turn 0x100000004 into 4.
  if (size > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return plan.replace(4, 4, sizeField(static_cast<std::uint32_t>(size), order));
}

bool lastChunkLacksPadByte(const std::vector<Chunk>& chunks) {
  if (chunks.empty()) return false;
  const Chunk& last = chunks.back();
  // With size 5 at offset 12, an end of 25 means no pad byte and 26 means there is one. A chunk
  // cut by a lenient walk ends before its declared data does, so it gives false.
  return (last.size & 1) && last.end == last.dataOffset() + last.size;
}

Bytes sizeField(std::uint32_t size, ChunkSizeOrder order) {
  ByteWriter out(4);
  if (order == ChunkSizeOrder::LittleEndian)
    out.u32le(size);
  else
    out.u32be(size);
  return out.take();
}

Bytes chunkHeader(std::string_view id, std::uint32_t size, ChunkSizeOrder order) {
  ByteWriter out(kChunkHeaderSize);
  // A longer id is cut to four characters but a shorter one is not padded, so callers must pass
  // four for the header to be 8 bytes.
  out.text(id.substr(0, 4)).bytes(sizeField(size, order));
  return out.take();
}

Result<Bytes> makeChunk(std::string_view id, ByteSpan data, ChunkSizeOrder order) {
  if (data.size() > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  ByteWriter out(kChunkHeaderSize + data.size() + 1);
  out.bytes(chunkHeader(id, static_cast<std::uint32_t>(data.size()), order)).bytes(data);
  // The pad byte is not counted in the size field: 3 bytes of data give a size of 3 and a chunk of
  // 12 bytes.
  if (data.size() & 1) out.u8(0);
  return out.take();
}

}  // namespace tw
