/*
 * Converts the data of a RIFF INFO list to a GenericTag and back. Reading walks the sub-chunks
 * after the list type and makes one text item of each; writing turns items with a usable
 * four-character ID into zero-terminated sub-chunks. The written data begins at the list type,
 * with no enclosing chunk header.
 */
#include "metadata/tags/riff_info/riff_info.h"

#include <algorithm>
#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/keys/keys.h"

namespace tw {

namespace {

bool isInfoId(std::string_view id) {
  // A lower-case letter or a space disqualifies an ID, and the renderer then passes over the item.
  return id.size() == 4 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

bool isInfoList(ByteView listData) { return listData.startsWith(0, kInfoListType); }

Result<GenericTag> readRiffInfo(ByteView listData) {
  GenericTag tag(TagFormat::InfoChunk);
  // Another kind of list gives an empty tag, not an error.
  if (!isInfoList(listData)) return tag;
  const MemorySource list(listData.span());
  auto subChunks =
      walkChunks(list, kInfoListType.size(), list.size(), ChunkSizeOrder::LittleEndian, ChunkWalkMode::Lenient);
  if (!subChunks) return std::unexpected(subChunks.error());
  for (const Chunk& sub : *subChunks) {
    // A sub-chunk cut at the end of the list keeps the bytes that are there.
    const std::uint64_t length = std::min<std::uint64_t>(sub.size, list.size() - sub.dataOffset());
    // The offset counts from the start of the list data, type included, as the walk does.
    auto data = listData.sub(static_cast<std::size_t>(sub.dataOffset()), static_cast<std::size_t>(length));
    if (!data) continue;
    tag.items.push_back(TagItem::of(keyFor(TagFormat::InfoChunk, std::string_view(sub.id, 4)),
                                    ItemValue::ofText(chunkText(data->span()))));
  }
  return tag;
}

Result<Bytes> renderRiffInfo(const GenericTag& tag) {
  ByteWriter out;
  out.text(kInfoListType);
  for (const TagItem& item : tag.items) {
    // Empty text gets no sub-chunk, so clearing an item removes it from the list.
    if (item.value.kind == ValueKind::Bytes || item.value.text.empty()) continue;
    const auto id = identifierFor(item.key, TagFormat::InfoChunk, OtherKeys::OwnText);
    if (!id || !isInfoId(*id)) continue;
    const std::string& text = item.value.text;
    // The text and its terminating zero byte; makeChunk adds the pad byte.
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    auto sub = makeChunk(*id, data, ChunkSizeOrder::LittleEndian);
    if (!sub) return std::unexpected(sub.error());
    out.bytes(*sub);
  }
  // Only the type was written, so empty bytes tell the caller there is no list to store.
  if (out.size() == kInfoListType.size()) return Bytes{};
  if (out.size() > kMaxChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return out.take();
}

}  // namespace tw
