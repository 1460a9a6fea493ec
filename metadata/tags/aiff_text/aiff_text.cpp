#include "metadata/tags/aiff_text/aiff_text.h"

#include <array>
#include <string>

#include "metadata/core/byte_writer.h"
#include "metadata/core/riff_chunks.h"

namespace tw {

namespace {

constexpr std::array<std::string_view, 5> kTextChunkIds{"NAME", "AUTH", kAiffCopyrightId, "ANNO", "COMT"};

/// Bytes before the text of one comment in a "COMT" chunk: a timestamp, a
/// marker ID and the text's length.
constexpr std::size_t kCommentHeaderSize = 8;

const ItemKey kCopyrightKey = ItemKey::other(std::string(kAiffCopyrightId));

void addText(GenericTag& tag, ItemKey key, ByteSpan text) {
  tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofText(chunkText(text))));
}

/// A "COMT" chunk: a 16-bit count, then per comment its header, its text and
/// a pad byte when the text's length is odd. Stops at the first comment that
/// does not fit, so the count never drives a read past the data.
void readComments(GenericTag& tag, ByteView data) {
  const std::uint16_t count = data.u16be(0).value_or(0);
  std::size_t at = 2;
  for (std::uint16_t i = 0; i < count; ++i) {
    const auto length = data.u16be(at + 6);
    if (!length) return;
    const auto text = data.sub(at + kCommentHeaderSize, *length);
    if (!text) return;
    addText(tag, Key::Comment, text->span());
    at += kCommentHeaderSize + *length + (*length & 1);
  }
}

Status appendChunk(ByteWriter& out, std::string_view id, const std::string* text) {
  if (text == nullptr || text->empty()) return {};
  const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  auto chunk = makeChunk(id, bytes, ChunkSizeOrder::BigEndian);
  if (!chunk) return std::unexpected(chunk.error());
  out.bytes(*chunk);
  return {};
}

}  // namespace

bool isAiffTextChunk(std::string_view id) {
  for (auto known : kTextChunkIds)
    if (id == known) return true;
  return false;
}

void readAiffTextChunk(GenericTag& tag, std::string_view id, ByteView data) {
  if (id == "NAME")
    addText(tag, Key::TrackTitle, data.span());
  else if (id == "AUTH")
    addText(tag, Key::TrackArtist, data.span());
  else if (id == kAiffCopyrightId)
    addText(tag, kCopyrightKey, data.span());
  else if (id == "ANNO")
    addText(tag, Key::Comment, data.span());
  else if (id == "COMT")
    readComments(tag, data);
}

Result<Bytes> renderAiffText(const GenericTag& tag) {
  ByteWriter out;
  if (auto ok = appendChunk(out, "NAME", firstTextOf(tag, Key::TrackTitle)); !ok) return std::unexpected(ok.error());
  if (auto ok = appendChunk(out, "AUTH", firstTextOf(tag, Key::TrackArtist)); !ok) return std::unexpected(ok.error());
  if (auto ok = appendChunk(out, kAiffCopyrightId, firstTextOf(tag, kCopyrightKey)); !ok)
    return std::unexpected(ok.error());
  for (const TagItem& item : tag.items) {
    if (item.key.key != Key::Comment || item.value.kind != ValueKind::Text) continue;
    if (auto ok = appendChunk(out, "ANNO", &item.value.text); !ok) return std::unexpected(ok.error());
  }
  return out.take();
}

}  // namespace tw
