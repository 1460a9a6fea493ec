#include "metadata/containers/aiff/aiff_container.h"

#include <string_view>
#include <vector>

#include "metadata/containers/id3_chunk/id3_chunk.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/tags/aiff_text/aiff_text.h"

namespace tw {

namespace {

constexpr auto kOrder = ChunkSizeOrder::BigEndian;

bool isTextChunk(const Chunk& chunk) { return isAiffTextChunk(std::string_view(chunk.id, 4)); }

/// The text chunks' tag, or none when the file has no text chunk, when one
/// is too large to read or when they give no item (then a save leaves them).
Result<std::optional<GenericTag>> readText(const ByteSource& file, std::span<const Chunk> chunks) {
  GenericTag tag(TagFormat::AiffTextChunks);
  ScratchBuffer scratch = ScratchBuffer::borrow();
  for (const Chunk& chunk : chunks) {
    if (!isTextChunk(chunk)) continue;
    if (chunk.size > kMaxTextChunkSize) return std::optional<GenericTag>();
    const std::uint64_t length = std::min<std::uint64_t>(chunk.size, file.size() - chunk.dataOffset());
    auto data = file.view(chunk.dataOffset(), length, scratch);
    if (!data) return std::unexpected(data.error());
    readAiffTextChunk(tag, std::string_view(chunk.id, 4), *data);
  }
  if (tag.items.empty()) return std::optional<GenericTag>();
  return std::optional<GenericTag>(std::move(tag));
}

Result<TagSet> readAiffTags(const ByteSource& file, AudioFileType type) {
  return readChunkContainerTags(file, type, kOrder, TagFormat::AiffTextChunks, readText);
}

/// Every text chunk is removed and the new ones take the place of the first;
/// a file without text chunks gets them at the end of the FORM data.
Status writeText(EditPlan& plan, const GenericTag& tag) {
  auto walk = walkContainerStrict(plan, kOrder);
  if (!walk) return std::unexpected(walk.error());
  std::vector<const Chunk*> old;
  std::uint64_t removed = 0;
  for (const Chunk& chunk : walk->chunks) {
    if (!isTextChunk(chunk)) continue;
    old.push_back(&chunk);
    removed += chunk.length();
  }
  auto chunks = renderAiffText(tag);
  if (!chunks) return std::unexpected(chunks.error());
  // Chunks that hold what the new ones would, or read as they would, keep
  // their bytes (a "COMT" chunk stays one, its timestamps included).
  auto current = readText(plan, walk->chunks);
  if (!current) return std::unexpected(current.error());
  if (*current && !chunks->empty()) {
    if (readsTheSame(**current, tag)) return {};
    const MemorySource rendered(*chunks);
    auto renderedChunks = walkChunks(rendered, 0, rendered.size(), kOrder, ChunkWalkMode::Lenient);
    if (!renderedChunks) return std::unexpected(renderedChunks.error());
    auto reading = readText(rendered, *renderedChunks);
    if (!reading) return std::unexpected(reading.error());
    if (*reading && readsTheSame(**current, **reading)) return {};
  }
  // Behind an odd-sized last chunk without its pad byte, the pad byte first.
  if (old.empty() && !chunks->empty() && lastChunkLacksPadByte(walk->chunks)) chunks->insert(chunks->begin(), 0);
  const std::uint64_t newSize = std::uint64_t{walk->container.size} - removed + chunks->size();
  if (newSize > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);

  // Later offsets first, so the earlier ones still name the same bytes.
  for (std::size_t i = old.size(); i > 1; --i)
    if (auto ok = plan.remove(old[i - 1]->offset, old[i - 1]->length()); !ok) return ok;
  const std::uint64_t at = old.empty() ? walk->appendAt() : old.front()->offset;
  const std::uint64_t length = old.empty() ? 0 : old.front()->length();
  if (auto ok = plan.replace(at, length, std::move(*chunks)); !ok) return ok;
  return writeContainerSize(plan, newSize, kOrder);
}

Status writeAiffTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  switch (tag.format) {
    case TagFormat::Id3v2: return writeId3Chunk(plan, kOrder, tag, options);
    case TagFormat::AiffTextChunks: return writeText(plan, tag);
    default: return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  }
}

}  // namespace

const ContainerOps kAiffContainer{readAiffTags, writeAiffTag};

}  // namespace tw
