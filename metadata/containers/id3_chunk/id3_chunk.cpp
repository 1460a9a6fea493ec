#include "metadata/containers/id3_chunk/id3_chunk.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "metadata/core/room_reuse.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::uint64_t kId3HeaderSize = 10;

/// The bytes of the ID3v2 tag a chunk holds, by its header and never past
/// the chunk's data; 0 when the data does not start with an ID3v2 header.
Result<std::uint64_t> tagLength(const ByteSource& source, const Chunk& chunk) {
  if (chunk.size < kId3HeaderSize || !source.has(chunk.dataOffset(), kId3HeaderSize)) return 0;
  std::array<std::uint8_t, kId3HeaderSize> headerBytes;
  if (auto s = source.readExactly(chunk.dataOffset(), headerBytes); !s) return std::unexpected(s.error());
  const auto header = parseId3v2Header(ByteView(ByteSpan(headerBytes)));
  if (!header) return 0;
  const std::uint64_t available = std::min<std::uint64_t>(chunk.size, source.size() - chunk.dataOffset());
  return std::min(kId3HeaderSize + std::uint64_t{header->size}, available);
}

/// The padding of the new tag: the room the old chunk leaves when it is the
/// container's last chunk (see room_reuse.h), else the new tag's padding.
Result<std::uint64_t> newPadding(const ByteSource& source, const Chunk* old, std::uint64_t chunksEnd,
                                 std::size_t frameBytes, const SaveOptions& options) {
  const std::uint64_t fresh = newTagPadding(options.preferredPadding);
  if (old == nullptr || old->end != chunksEnd) return fresh;
  // The tag fills the data and the pad byte, so it needs an even room to
  // keep the chunk's length.
  const std::uint64_t room = old->length() - kChunkHeaderSize;
  if (room % 2 != 0) return fresh;
  auto length = tagLength(source, *old);
  if (!length) return std::unexpected(length.error());
  // No tag in the chunk (length 0) gives an empty body: no old padding.
  const std::uint64_t bodyBegin = old->dataOffset() + kId3HeaderSize;
  const std::uint64_t bodyEnd = std::max(bodyBegin, old->dataOffset() + *length);
  return paddingInRoom(room, kId3HeaderSize + frameBytes, {source, bodyBegin, bodyEnd}, fresh);
}

}  // namespace

bool isId3Chunk(const Chunk& chunk) { return chunk.is("ID3 ") || chunk.is("id3 "); }

Result<std::optional<GenericTag>> readId3Chunk(const ByteSource& source, std::span<const Chunk> chunks) {
  const auto last = std::find_if(chunks.rbegin(), chunks.rend(), isId3Chunk);
  if (last == chunks.rend()) return std::optional<GenericTag>();
  auto length = tagLength(source, *last);
  if (!length) return std::unexpected(length.error());
  if (*length == 0) return std::optional<GenericTag>();
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto bytes = source.view(last->dataOffset(), *length, scratch);
  if (!bytes) return std::unexpected(bytes.error());
  auto tag = readId3v2(*bytes);
  if (!tag) return std::unexpected(tag.error());
  return std::optional<GenericTag>(std::move(*tag));
}

Result<TagSet> readChunkContainerTags(const ByteSource& source, AudioFileType type, ChunkSizeOrder order,
                                      TagFormat sideFormat, ChunkSideTagReader readSide) {
  auto chunks = walkContainerLenient(source, order);
  if (!chunks) return std::unexpected(chunks.error());
  TagSet set(type);
  auto id3 = readId3Chunk(source, *chunks);
  if (!id3) return std::unexpected(id3.error());
  if (*id3) set.insert(std::move(**id3));
  if (auto added = set.add(sideFormat, readSide(source, *chunks)); !added) return std::unexpected(added.error());
  return set;
}

Status writeId3Chunk(EditPlan& plan, ChunkSizeOrder order, const GenericTag& tag, const SaveOptions& options) {
  auto walk = walkContainerStrict(plan, order);
  if (!walk) return std::unexpected(walk.error());
  const auto found = std::find_if(walk->chunks.begin(), walk->chunks.end(), isId3Chunk);
  const Chunk* old = found == walk->chunks.end() ? nullptr : &*found;
  const std::uint64_t chunksEnd = walk->appendAt();

  // An empty tag (no frame to write) only removes the old chunk.
  Bytes chunk;
  const Id3v2Frames frames(tag);
  if (!frames.empty()) {
    auto padding = newPadding(plan, old, chunksEnd, frames.size(), options);
    if (!padding) return std::unexpected(padding.error());
    auto tagBytes = assembleId3v2(frames, *padding);
    if (!tagBytes) return std::unexpected(tagBytes.error());
    auto made = makeChunk(options.upperCaseId3Chunk ? "ID3 " : "id3 ", *tagBytes, order);
    if (!made) return std::unexpected(made.error());
    chunk = std::move(*made);
  }
  const bool atEnd = old != nullptr && old->end == chunksEnd;
  // A chunk put behind an odd-sized last chunk that lacks its pad byte gets
  // that pad byte first, or readers would take its header one byte late.
  if (!atEnd && !chunk.empty() && lastChunkLacksPadByte(walk->chunks)) chunk.insert(chunk.begin(), 0);
  const std::uint64_t removed = old ? old->length() : 0;
  const std::uint64_t newSize = std::uint64_t{walk->container.size} - removed + chunk.size();
  if (newSize > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);

  // Later offsets first, so the earlier ones still name the same bytes.
  if (atEnd) {
    // Of the same length, only the bytes that differ are recorded. Of another
    // length the old chunk goes as a whole: matching its trailing padding
    // against the new tag's would keep source bytes at a new offset.
    if (chunk.size() == removed) {
      if (auto ok = plan.replace(old->offset, removed, std::move(chunk)); !ok) return ok;
    } else {
      if (auto ok = plan.remove(old->offset, removed); !ok) return ok;
      if (auto ok = plan.insert(old->offset, std::move(chunk)); !ok) return ok;
    }
  } else {
    if (auto ok = plan.insert(chunksEnd, std::move(chunk)); !ok) return ok;
    if (old != nullptr)
      if (auto ok = plan.remove(old->offset, removed); !ok) return ok;
  }
  return writeContainerSize(plan, newSize, order);
}

}  // namespace tw
