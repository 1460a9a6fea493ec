/*
 * Converts between the local chunks of a DIIN chunk and a tag of titles and artists. Reading and
 * rendering start from the same checked walk, so a save refuses the chunk structure that a read
 * refuses. Rendering copies the chunks that are not text and then appends new text chunks, so old
 * titles and artists go and several of a kind become one. The result is the data alone; the caller
 * puts the DIIN header before it.
 */
#include "metadata/containers/dsdiff/dsdiff_diin.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/riff_chunks.h"

namespace tw {

namespace {

// A local chunk: four-character ID, then the 64-bit size of its data.
constexpr std::uint64_t kLocalHeaderSize = 12;
// A text chunk's data: the 32-bit count, then the characters.
constexpr std::uint64_t kCountSize = 4;

struct LocalChunk {
  std::string id;
  std::uint64_t offset = 0;
  std::uint64_t dataSize = 0;
  std::uint64_t dataOffset() const { return offset + kLocalHeaderSize; }
  bool isText() const { return id == "DITI" || id == "DIAR"; }
};

std::unexpected<Error> badSize() {
  return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Dsdiff, errors::kSizeMismatch));
}

/// The local chunks, each checked against the DIIN data. A remnant too short
/// for a chunk header at the end is passed over, and so is a missing pad
/// byte after the last chunk.
Result<std::vector<LocalChunk>> walkLocalChunks(const ByteSource& source, DiinData data) {
  std::vector<LocalChunk> chunks;
  const std::uint64_t end = data.offset + data.size;
  std::uint64_t at = data.offset;
  // `at` never passes `end`, since each step is checked first, so the unsigned subtraction cannot
  // wrap.
  while (end - at >= kLocalHeaderSize) {
    if (chunks.size() == kMaxDiinChunks) return badSize();
    std::array<std::uint8_t, kLocalHeaderSize> head;
    if (auto s = source.readExactly(at, head); !s) return std::unexpected(s.error());
    const ByteView view{ByteSpan(head)};
    const std::uint64_t size = *view.u64be(4);
    // Compared with the room left after the header, so a huge size cannot overflow a sum.
    if (size > end - at - kLocalHeaderSize) return badSize();
    chunks.push_back({std::string(reinterpret_cast<const char*>(head.data()), 4), at, size});
    const std::uint64_t length = kLocalHeaderSize + size + (size & 1);
    // The chunk is already recorded when its pad byte turns out to be missing. With 5 bytes of
    // data the length is 12 + 5 + 1 = 18; if only 17 bytes remain, the walk ends here with the
    // chunk kept.
    if (length > end - at) break;
    at += length;
  }
  return chunks;
}

/// The text of a DITI or DIAR chunk: its count checked against the chunk.
Result<std::string> readText(const ByteSource& source, const LocalChunk& chunk) {
  if (chunk.dataSize < kCountSize) return badSize();
  std::array<std::uint8_t, kCountSize> countBytes;
  if (auto s = source.readExactly(chunk.dataOffset(), countBytes); !s) return std::unexpected(s.error());
  const std::uint32_t count = *ByteView(ByteSpan(countBytes)).u32be(0);
  // A count smaller than the chunk's room is accepted, and the bytes behind the text are ignored.
  // The size test above keeps the subtraction from wrapping.
  if (count > chunk.dataSize - kCountSize) return badSize();
  if (count > kMaxTextChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  // The buffer is declared here so that it outlives the view, which may point into it until the
  // text is converted.
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto text = source.view(chunk.dataOffset() + kCountSize, count, scratch);
  if (!text) return std::unexpected(text.error());
  return chunkText(text->span());
}

// The size field covers the count and the text but not the pad byte: "Abc" gives size 7 and one
// zero byte after it, "Abcd" gives size 8 and none.
void appendText(ByteWriter& out, std::string_view id, const std::string* text) {
  if (text == nullptr || text->empty()) return;
  const std::uint64_t size = kCountSize + text->size();
  // The cast loses nothing because renderDiin has refused texts over kMaxTextChunkSize before it
  // calls this.
  out.text(id).u64be(size).u32be(static_cast<std::uint32_t>(text->size())).text(*text);
  if (size & 1) out.u8(0);
}

}  // namespace

Result<std::optional<GenericTag>> readDiin(const ByteSource& source, DiinData data) {
  auto chunks = walkLocalChunks(source, data);
  if (!chunks) return std::unexpected(chunks.error());
  GenericTag tag(TagFormat::DiinChunk);
  for (const LocalChunk& chunk : *chunks) {
    if (!chunk.isText()) continue;
    auto text = readText(source, chunk);
    if (!text) return std::unexpected(text.error());
    const Key key = chunk.id == "DITI" ? Key::TrackTitle : Key::TrackArtist;
    tag.items.push_back(TagItem::of(key, ItemValue::ofText(std::move(*text))));
  }
  // A text chunk with an empty text still adds an item, so no tag means that there was no text
  // chunk at all.
  if (tag.items.empty()) return std::optional<GenericTag>();
  return std::optional<GenericTag>(std::move(tag));
}

Result<Bytes> renderDiin(const ByteSource& source, std::optional<DiinData> old, const GenericTag& tag) {
  ByteWriter out;
  if (old) {
    auto chunks = walkLocalChunks(source, *old);
    if (!chunks) return std::unexpected(chunks.error());
    std::uint64_t kept = 0;
    // One pad byte is counted for each chunk, needed or not, so the sum is never below what gets
    // copied. The total is checked before any chunk is read into memory.
    for (const LocalChunk& chunk : *chunks)
      if (!chunk.isText()) kept += kLocalHeaderSize + chunk.dataSize + 1;
    if (kept > kMaxTextChunkSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    for (const LocalChunk& chunk : *chunks) {
      if (chunk.isText()) continue;
      // Read without the pad byte, which the last chunk may lack in the file. It is written anew
      // below, so that the next chunk starts at an even offset.
      auto bytes = source.read(chunk.offset, kLocalHeaderSize + chunk.dataSize);
      if (!bytes) return std::unexpected(bytes.error());
      out.bytes(*bytes);
      if (chunk.dataSize & 1) out.u8(0);
    }
  }
  // Only the first text of each key is written, so only that one is measured.
  for (Key key : {Key::TrackArtist, Key::TrackTitle})
    if (const std::string* text = firstTextOf(tag, key); text && text->size() > kMaxTextChunkSize)
      return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  appendText(out, "DIAR", firstTextOf(tag, Key::TrackArtist));
  appendText(out, "DITI", firstTextOf(tag, Key::TrackTitle));
  return out.take();
}

}  // namespace tw
