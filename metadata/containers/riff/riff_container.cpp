#include "metadata/containers/riff/riff_container.h"

#include <algorithm>
#include <array>

#include "metadata/containers/id3_chunk/id3_chunk.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/tags/riff_info/riff_info.h"

namespace tw {

namespace {

constexpr auto kOrder = ChunkSizeOrder::LittleEndian;

/// The file must be a RIFF container of form type WAVE.
Status checkWave(const ByteSource& file) {
  auto head = file.readUpTo(0, kContainerHeaderSize);
  if (!head) return std::unexpected(head.error());
  const ByteView bytes(*head);
  if (!bytes.startsWith(0, "RIFF")) return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Wav, "WAV file doesn't contain a RIFF chunk"));
  if (!bytes.startsWith(8, "WAVE")) return fail(ErrorKind::Unsupported, errors::forType(AudioFileType::Wav, "Found RIFF file, format is not WAVE"));
  return {};
}

/// Whether a chunk is a LIST chunk of list type INFO.
Result<bool> isInfoChunk(const ByteSource& file, const Chunk& chunk) {
  if (!chunk.is("LIST") || chunk.size < kInfoListType.size() || !file.has(chunk.dataOffset(), kInfoListType.size()))
    return false;
  std::array<std::uint8_t, kInfoListType.size()> type;
  if (auto s = file.readExactly(chunk.dataOffset(), type); !s) return std::unexpected(s.error());
  return isInfoList(ByteView(ByteSpan(type)));
}

Result<const Chunk*> firstInfoChunk(const ByteSource& file, std::span<const Chunk> chunks) {
  for (const Chunk& chunk : chunks) {
    auto info = isInfoChunk(file, chunk);
    if (!info) return std::unexpected(info.error());
    if (*info) return &chunk;
  }
  return nullptr;
}

/// The INFO list's tag, or none when the list is absent, too large to read,
/// or gives no item (then a save leaves it as it is).
Result<std::optional<GenericTag>> readInfo(const ByteSource& file, std::span<const Chunk> chunks) {
  auto chunk = firstInfoChunk(file, chunks);
  if (!chunk) return std::unexpected(chunk.error());
  if (*chunk == nullptr || (*chunk)->size > kMaxTextChunkSize) return std::optional<GenericTag>();
  const std::uint64_t length = std::min<std::uint64_t>((*chunk)->size, file.size() - (*chunk)->dataOffset());
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto data = file.view((*chunk)->dataOffset(), length, scratch);
  if (!data) return std::unexpected(data.error());
  auto tag = readRiffInfo(*data);
  if (!tag) return std::unexpected(tag.error());
  if (tag->items.empty()) return std::optional<GenericTag>();
  return std::optional<GenericTag>(std::move(*tag));
}

Result<TagSet> readWavTags(const ByteSource& file, AudioFileType type) {
  if (auto ok = checkWave(file); !ok) return std::unexpected(ok.error());
  return readChunkContainerTags(file, type, kOrder, TagFormat::InfoChunk, readInfo);
}

/// The new INFO list takes the place of the first one, or goes at the end of
/// the RIFF data; an empty one removes the old list.
Status writeInfo(EditPlan& plan, const GenericTag& tag) {
  auto walk = walkContainerStrict(plan, kOrder);
  if (!walk) return std::unexpected(walk.error());
  auto old = firstInfoChunk(plan, walk->chunks);
  if (!old) return std::unexpected(old.error());
  auto listData = renderRiffInfo(tag);
  if (!listData) return std::unexpected(listData.error());
  // A list that holds what the new one would, or reads as it would, keeps
  // its bytes.
  auto current = readInfo(plan, walk->chunks);
  if (!current) return std::unexpected(current.error());
  if (*current && !listData->empty()) {
    if (readsTheSame(**current, tag)) return {};
    auto rendered = readRiffInfo(*listData);
    if (rendered && readsTheSame(**current, *rendered)) return {};
  }
  Bytes chunk;
  if (!listData->empty()) {
    auto made = makeChunk("LIST", *listData, kOrder);
    if (!made) return std::unexpected(made.error());
    chunk = std::move(*made);
    // Behind an odd-sized last chunk without its pad byte, the pad byte first.
    if (!*old && lastChunkLacksPadByte(walk->chunks)) chunk.insert(chunk.begin(), 0);
  }
  const std::uint64_t removed = *old ? (*old)->length() : 0;
  const std::uint64_t newSize = std::uint64_t{walk->container.size} - removed + chunk.size();
  if (newSize > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  const std::uint64_t at = *old ? (*old)->offset : walk->appendAt();
  if (auto ok = plan.replace(at, removed, std::move(chunk)); !ok) return ok;
  return writeContainerSize(plan, newSize, kOrder);
}

Status writeWavTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  if (auto ok = checkWave(plan); !ok) return ok;
  switch (tag.format) {
    case TagFormat::Id3v2: return writeId3Chunk(plan, kOrder, tag, options);
    case TagFormat::InfoChunk: return writeInfo(plan, tag);
    default: return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  }
}

}  // namespace

const ContainerOps kWavContainer{readWavTags, writeWavTag};

}  // namespace tw
