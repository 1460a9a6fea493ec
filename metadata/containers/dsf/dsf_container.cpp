#include "metadata/containers/dsf/dsf_container.h"

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/room_reuse.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

// The "DSD " chunk: ID, its own size (28), the whole file's size, the offset
// of the metadata chunk (0 without one); sizes little-endian, 64 bits.
constexpr std::uint64_t kDsdChunkSize = 28;
constexpr std::uint64_t kFileSizeAt = 12;
constexpr std::uint64_t kMetadataPointerAt = 20;
// Every chunk behind it: ID, then the chunk's size, header included.
constexpr std::uint64_t kChunkHeaderSize = 12;
constexpr std::uint64_t kId3HeaderSize = 10;

struct DsfLayout {
  /// Where the data chunk ends: the tag can stand nowhere before it.
  std::uint64_t dataEnd = 0;
  /// [tagBegin, tagEnd) of the ID3v2 tag; empty when there is none.
  std::uint64_t tagBegin = 0;
  std::uint64_t tagEnd = 0;
  bool hasTag() const { return tagEnd > tagBegin; }
};

Status badSize() { return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Dsf, errors::kSizeMismatch)); }

/// The chunk of `id` at `offset` and its size, checked against the file.
Result<std::uint64_t> chunkAt(const ByteSource& source, std::uint64_t offset, std::string_view id) {
  auto header = source.readUpTo(offset, kChunkHeaderSize);
  if (!header) return std::unexpected(header.error());
  const ByteView view(*header);
  const auto size = view.u64le(4);
  if (!size || !view.startsWith(0, id)) return std::unexpected(badSize().error());
  if (*size < kChunkHeaderSize || *size > source.size() - offset) return std::unexpected(badSize().error());
  return *size;
}

/// The chunks up to the end of the data, and the tag the metadata offset
/// names. An offset inside the chunks, or a tag running past the file, is
/// refused: a save must not write over the samples.
Result<DsfLayout> readLayout(const ByteSource& source) {
  auto head = source.readUpTo(0, kDsdChunkSize);
  if (!head) return std::unexpected(head.error());
  const ByteView view(*head);
  const auto ownSize = view.u64le(4);
  const auto pointer = view.u64le(kMetadataPointerAt);
  if (!view.startsWith(0, "DSD ") || !ownSize || !pointer || *ownSize != kDsdChunkSize)
    return std::unexpected(badSize().error());
  auto fmtSize = chunkAt(source, kDsdChunkSize, "fmt ");
  if (!fmtSize) return std::unexpected(fmtSize.error());
  const std::uint64_t dataAt = kDsdChunkSize + *fmtSize;
  auto dataSize = chunkAt(source, dataAt, "data");
  if (!dataSize) return std::unexpected(dataSize.error());

  DsfLayout layout;
  layout.dataEnd = dataAt + *dataSize;
  if (*pointer == 0) return layout;
  if (*pointer < layout.dataEnd || !source.has(*pointer, kId3HeaderSize)) return std::unexpected(badSize().error());
  // The metadata chunk ends the file, and a read takes all of it next.
  source.prefetch(*pointer, source.size() - *pointer);
  auto tagHead = source.read(*pointer, kId3HeaderSize);
  if (!tagHead) return std::unexpected(tagHead.error());
  const auto header = parseId3v2Header(*tagHead);
  if (!header) return std::unexpected(badSize().error());
  const std::uint64_t length = kId3HeaderSize + std::uint64_t{header->size};
  if (length > source.size() - *pointer) return std::unexpected(badSize().error());
  layout.tagBegin = *pointer;
  layout.tagEnd = *pointer + length;
  return layout;
}

Result<TagSet> readDsfTags(const ByteSource& source, AudioFileType type) {
  auto layout = readLayout(source);
  if (!layout) return std::unexpected(layout.error());
  TagSet set(type);
  if (!layout->hasTag()) return set;
  auto tag = readId3v2At(source, layout->tagBegin, layout->tagEnd - layout->tagBegin);
  if (!tag) return std::unexpected(tag.error());
  set.insert(std::move(*tag));
  return set;
}

Bytes u64leBytes(std::uint64_t value) { return ByteWriter().u64le(value).take(); }

/// The new tag: when an old one stands and the frames fit in its bytes, it
/// keeps their length (see room_reuse.h), so a small edit rewrites the tag
/// in place and the file keeps its size; else the preferred padding. No
/// frame gives no tag.
Result<Bytes> renderTag(const ByteSource& source, const DsfLayout& layout, const GenericTag& tag,
                        const SaveOptions& options) {
  const Id3v2Frames frames(tag);
  if (frames.empty()) return Bytes{};
  std::uint64_t padding = newTagPadding(options.preferredPadding);
  if (layout.hasTag()) {
    const OldTagBody old{source, layout.tagBegin + kId3HeaderSize, layout.tagEnd};
    auto kept = paddingInRoom(layout.tagEnd - layout.tagBegin, kId3HeaderSize + frames.size(), old, padding);
    if (!kept) return std::unexpected(kept.error());
    padding = *kept;
  }
  return assembleId3v2(frames, padding);
}

Status writeDsfTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  if (tag.format != TagFormat::Id3v2) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  auto layout = readLayout(plan);
  if (!layout) return std::unexpected(layout.error());
  auto rendered = renderTag(plan, *layout, tag, options);
  if (!rendered) return std::unexpected(rendered.error());

  // The new tag takes the old one's place, or goes at the end of the file.
  const std::uint64_t at = layout->hasTag() ? layout->tagBegin : plan.size();
  const std::uint64_t oldLength = layout->tagEnd - layout->tagBegin;
  const std::uint64_t newLength = rendered->size();
  const std::uint64_t newFileSize = plan.size() - oldLength + newLength;
  const std::uint64_t newPointer = newLength == 0 ? 0 : at;
  if (auto ok = plan.replace(at, oldLength, std::move(*rendered)); !ok) return ok;
  if (auto ok = plan.replace(kMetadataPointerAt, 8, u64leBytes(newPointer)); !ok) return ok;
  return plan.replace(kFileSizeAt, 8, u64leBytes(newFileSize));
}

}  // namespace

const ContainerOps kDsfContainer{readDsfTags, writeDsfTag};

}  // namespace tw
