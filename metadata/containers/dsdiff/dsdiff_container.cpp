#include "metadata/containers/dsdiff/dsdiff_container.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "metadata/containers/dsdiff/dsdiff_diin.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/room_reuse.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

// "FRM8", the size of what follows (form type and chunks), "DSD ".
constexpr std::uint64_t kFormHeaderSize = 16;
constexpr std::uint64_t kFormSizeAt = 4;
// Every chunk: four-character ID, then the size of its data.
constexpr std::uint64_t kChunkHeaderSize = 12;
constexpr std::uint64_t kId3HeaderSize = 10;
/// A bound on the chunks walked, so a file of empty chunks cannot hold a
/// call for long.
constexpr std::size_t kMaxChunks = 4096;

struct DsdiffChunk {
  std::uint64_t offset = 0;
  std::uint64_t dataSize = 0;
  bool id3 = false;
  bool diin = false;
  std::uint64_t dataOffset() const { return offset + kChunkHeaderSize; }
  /// Header, data and the pad byte of an odd size.
  std::uint64_t length() const { return kChunkHeaderSize + dataSize + (dataSize & 1); }
  std::uint64_t end() const { return offset + length(); }
};

struct DsdiffLayout {
  /// Where the form's chunks end: 12 + the form's size.
  std::uint64_t formEnd = 0;
  /// Where the last whole chunk ends: a new chunk goes there, before a
  /// remnant too short for a chunk header that some files end the form with
  /// (a chunk put behind the remnant would be read from its bytes).
  std::uint64_t chunksEnd = 0;
  std::vector<DsdiffChunk> chunks;
  /// Whether the last chunk is odd-sized and the file ends before its pad byte.
  bool lastLacksPadByte = false;
};

Status badSize() { return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Dsdiff, errors::kSizeMismatch)); }

/// The form's chunks, each checked against the form and the file. A form
/// larger than the file, or a chunk running past the form, is refused.
Result<DsdiffLayout> readLayout(const ByteSource& source) {
  auto head = source.readUpTo(0, kFormHeaderSize);
  if (!head) return std::unexpected(head.error());
  const ByteView view(*head);
  const auto formSize = view.u64be(kFormSizeAt);
  if (!view.startsWith(0, "FRM8") || !view.startsWith(12, "DSD ") || !formSize) return std::unexpected(badSize().error());
  if (*formSize < 4 || *formSize > source.size() - 12) return std::unexpected(badSize().error());
  DsdiffLayout layout;
  layout.formEnd = 12 + *formSize;
  std::uint64_t at = kFormHeaderSize;
  while (at + kChunkHeaderSize <= layout.formEnd) {
    if (layout.chunks.size() == kMaxChunks) return std::unexpected(badSize().error());
    std::array<std::uint8_t, kChunkHeaderSize> bytes;
    if (auto s = source.readExactly(at, bytes); !s) return std::unexpected(s.error());
    const ByteView chunkHead{ByteSpan(bytes)};
    const std::uint64_t size = *chunkHead.u64be(4);
    if (size > layout.formEnd - at - kChunkHeaderSize) return std::unexpected(badSize().error());
    DsdiffChunk chunk{at, size, chunkHead.startsWith(0, "ID3 ") || chunkHead.startsWith(0, "id3 "),
                      chunkHead.startsWith(0, "DIIN")};
    layout.chunks.push_back(chunk);
    if (chunk.end() > layout.formEnd) {
      layout.lastLacksPadByte = true;
      at = layout.formEnd;
      break;
    }
    at = chunk.end();
  }
  layout.chunksEnd = at;
  return layout;
}

/// The bytes of the ID3v2 tag a chunk holds, never past the chunk's data; 0
/// when the data does not start with an ID3v2 header.
Result<std::uint64_t> tagLength(const ByteSource& source, const DsdiffChunk& chunk) {
  if (chunk.dataSize < kId3HeaderSize) return 0;
  std::array<std::uint8_t, kId3HeaderSize> headerBytes;
  if (auto s = source.readExactly(chunk.dataOffset(), headerBytes); !s) return std::unexpected(s.error());
  const auto header = parseId3v2Header(ByteView(ByteSpan(headerBytes)));
  if (!header) return 0;
  return std::min(kId3HeaderSize + std::uint64_t{header->size}, chunk.dataSize);
}

/// The padding of the new tag: the room of the ID3 chunk that ends the form
/// when the frames fit in it (see room_reuse.h), so a tag that grows or
/// shrinks a little is rewritten in place and the file keeps its length;
/// else the new tag's padding.
Result<std::uint64_t> newPadding(const ByteSource& source, const DsdiffLayout& layout, std::size_t frameBytes,
                                 const SaveOptions& options) {
  const std::uint64_t fresh = newTagPadding(options.preferredPadding);
  if (layout.chunks.empty() || !layout.chunks.back().id3 || layout.lastLacksPadByte) return fresh;
  const DsdiffChunk& last = layout.chunks.back();
  // The data and the pad byte: an even room, which a tag fills without one.
  const std::uint64_t room = last.length() - kChunkHeaderSize;
  auto length = tagLength(source, last);
  if (!length) return std::unexpected(length.error());
  // No tag in the chunk (length 0) gives an empty body: no old padding.
  const std::uint64_t bodyBegin = last.dataOffset() + kId3HeaderSize;
  const std::uint64_t bodyEnd = std::max(bodyBegin, last.dataOffset() + *length);
  return paddingInRoom(room, kId3HeaderSize + frameBytes, {source, bodyBegin, bodyEnd}, fresh);
}

const DsdiffChunk* lastId3Chunk(const DsdiffLayout& layout) {
  for (auto it = layout.chunks.rbegin(); it != layout.chunks.rend(); ++it)
    if (it->id3) return &*it;
  return nullptr;
}

/// The first DIIN chunk: files hold one at most.
const DsdiffChunk* firstDiinChunk(const DsdiffLayout& layout) {
  for (const DsdiffChunk& chunk : layout.chunks)
    if (chunk.diin) return &chunk;
  return nullptr;
}

/// The data of a chunk, which the walk has checked against the form.
DiinData dataOf(const DsdiffChunk& chunk) { return {chunk.dataOffset(), chunk.dataSize}; }

Result<TagSet> readDsdiffTags(const ByteSource& source, AudioFileType type) {
  auto layout = readLayout(source);
  if (!layout) return std::unexpected(layout.error());
  TagSet set(type);
  if (const DsdiffChunk* chunk = lastId3Chunk(*layout)) {
    auto length = tagLength(source, *chunk);
    if (!length) return std::unexpected(length.error());
    if (*length > 0) {
      auto tag = readId3v2At(source, chunk->dataOffset(), *length);
      if (!tag) return std::unexpected(tag.error());
      set.insert(std::move(*tag));
    }
  }
  if (const DsdiffChunk* diin = firstDiinChunk(*layout)) {
    if (auto added = set.add(TagFormat::DiinChunk, readDiin(source, dataOf(*diin))); !added)
      return std::unexpected(added.error());
  }
  return set;
}

/// A DIIN tag that reads as the file's DIIN chunk leaves it as it is;
/// otherwise the chunk is rebuilt where it stands, its other local chunks
/// kept, and a file without one gets it before a last ID3 chunk (so a later
/// tag save still finds that last) or at the end of the form.
Status writeDiinTag(EditPlan& plan, const GenericTag& tag) {
  auto layout = readLayout(plan);
  if (!layout) return std::unexpected(layout.error());
  const DsdiffChunk* old = firstDiinChunk(*layout);
  std::optional<DiinData> oldData;
  if (old) {
    oldData = dataOf(*old);
    auto current = readDiin(plan, *oldData);
    if (!current) return std::unexpected(current.error());
    if (*current ? readsTheSame(**current, tag) : tag.empty()) return {};
  } else if (tag.empty()) {
    return {};
  }
  auto data = renderDiin(plan, oldData, tag);
  if (!data) return std::unexpected(data.error());
  if (!old && data->empty()) return {};

  Bytes chunk;
  if (!data->empty()) {
    ByteWriter out(kChunkHeaderSize + data->size());
    out.text("DIIN").u64be(data->size()).bytes(*data);
    chunk = out.take();
  }
  const std::uint64_t oldLength = old ? std::min(old->length(), layout->formEnd - old->offset) : 0;
  const DsdiffChunk* last = layout->chunks.empty() ? nullptr : &layout->chunks.back();
  std::uint64_t at = old ? old->offset : layout->chunksEnd;
  if (!old && last && last->id3) {
    at = last->offset;
  } else if (!old && layout->lastLacksPadByte) {
    chunk.insert(chunk.begin(), 0);
  }
  const std::uint64_t newFormSize = layout->formEnd - 12 - oldLength + chunk.size();
  if (auto ok = plan.replace(at, oldLength, std::move(chunk)); !ok) return ok;
  return plan.replace(kFormSizeAt, 8, ByteWriter().u64be(newFormSize).take());
}

Status writeId3Tag(EditPlan& plan, const GenericTag& tag, const SaveOptions& options) {
  auto layout = readLayout(plan);
  if (!layout) return std::unexpected(layout.error());
  // An empty tag (no frame to write) only removes the ID3 chunks.
  Bytes chunk;
  const Id3v2Frames frames(tag);
  if (!frames.empty()) {
    auto padding = newPadding(plan, *layout, frames.size(), options);
    if (!padding) return std::unexpected(padding.error());
    auto rendered = assembleId3v2(frames, *padding);
    if (!rendered) return std::unexpected(rendered.error());
    const std::uint64_t size = rendered->size();
    ByteWriter out(kChunkHeaderSize + size + 1);
    out.text("ID3 ").u64be(size).bytes(*rendered);
    if (size & 1) out.u8(0);
    chunk = out.take();
  }
  // Every ID3 chunk goes; the new one ends the form. When the last chunk is
  // an ID3 chunk it is replaced where it stands, so nothing else moves.
  const DsdiffChunk* last = layout->chunks.empty() ? nullptr : &layout->chunks.back();
  const bool replaceLast = last && last->id3;
  std::uint64_t removed = 0;
  for (const DsdiffChunk& c : layout->chunks)
    if (c.id3) removed += std::min(c.length(), layout->formEnd - c.offset);
  if (!replaceLast && !chunk.empty() && layout->lastLacksPadByte) chunk.insert(chunk.begin(), 0);
  const std::uint64_t newFormSize = layout->formEnd - 12 - removed + chunk.size();

  if (replaceLast) {
    // Of the same length, only the bytes that differ are recorded. Of another
    // length the old chunk goes as a whole: matching its trailing padding
    // against the new tag's would keep source bytes at a new offset, which
    // makes the commit rewrite the whole file.
    const std::uint64_t length = std::min(last->length(), layout->formEnd - last->offset);
    if (chunk.size() == length) {
      if (auto ok = plan.replace(last->offset, length, std::move(chunk)); !ok) return ok;
    } else {
      if (auto ok = plan.remove(last->offset, length); !ok) return ok;
      if (auto ok = plan.insert(last->offset, std::move(chunk)); !ok) return ok;
    }
  } else if (!chunk.empty()) {
    if (auto ok = plan.insert(layout->chunksEnd, std::move(chunk)); !ok) return ok;
  }
  // Later offsets first, so the earlier ones still name the same bytes.
  for (auto it = layout->chunks.rbegin(); it != layout->chunks.rend(); ++it) {
    if (!it->id3 || (replaceLast && &*it == last)) continue;
    if (auto ok = plan.remove(it->offset, std::min(it->length(), layout->formEnd - it->offset)); !ok) return ok;
  }
  return plan.replace(kFormSizeAt, 8, ByteWriter().u64be(newFormSize).take());
}

Status writeDsdiffTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  switch (tag.format) {
    case TagFormat::Id3v2: return writeId3Tag(plan, tag, options);
    case TagFormat::DiinChunk: return writeDiinTag(plan, tag);
    default: return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  }
}

}  // namespace

const ContainerOps kDsdiffContainer{readDsdiffTags, writeDsdiffTag};

}  // namespace tw
