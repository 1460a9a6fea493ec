#include "src/util/record_from_tag.h"

#include <algorithm>

#include "metadata/core/decimal.h"
#include "metadata/core/utf8.h"
#include "src/util/cover.h"
#include "src/util/text_pieces.h"

namespace tw {

namespace {

const TagItem* firstItem(const GenericTag& tag, const ItemKey& key) {
  auto it = std::find_if(tag.items.begin(), tag.items.end(), [&](const TagItem& i) { return i.key == key; });
  return it == tag.items.end() ? nullptr : &*it;
}

/// The text of the key's first item, which decides alone: a first item that
/// holds no text hides the later ones (unlike firstTextOf, which passes over
/// it), as the record has always read a field.
const std::string* textOfFirstItem(const GenericTag& tag, const ItemKey& key) {
  const TagItem* item = firstItem(tag, key);
  if (!item || item->value.kind != ValueKind::Text) return nullptr;
  return &item->value.text;
}

std::optional<std::uint32_t> yearFromText(std::string_view text) {
  // Only leading white space matters: trimming the end as well cannot touch
  // four digits at the start, nor make digits of what is not.
  text = trimUnicodeSpace(text);
  if (text.size() < 4) return std::nullopt;
  std::uint32_t year = 0;
  for (char c : text.substr(0, 4)) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return year;
}

bool hasItem(const GenericTag& tag, const ItemKey& key) { return firstItem(tag, key) != nullptr; }

std::optional<ApiPosition> position(const GenericTag& tag, Key number, Key total) {
  ApiPosition p{readNumber(tag, number), readNumber(tag, total)};
  if (!p.no && !p.of) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::string> readFirstText(const GenericTag& tag, const ItemKey& key) {
  if (const std::string* text = textOfFirstItem(tag, key)) return *text;
  return std::nullopt;
}

std::vector<std::string> readTextList(const GenericTag& tag, const ItemKey& key) {
  std::vector<std::string> list;
  for (const TagItem& item : tag.items) {
    if (!(item.key == key)) continue;
    std::string_view text = item.value.kind == ValueKind::Text ? std::string_view(item.value.text) : "";
    for (std::string& piece : splitCommaList(text)) list.push_back(std::move(piece));
  }
  return list;
}

std::vector<std::string> readDisplayNames(const GenericTag& tag, const ItemKey& key) {
  std::vector<std::string> names;
  for (const TagItem& item : tag.items) {
    if (!(item.key == key) || item.value.kind != ValueKind::Text) continue;
    const std::string_view name = trimUnicodeSpace(item.value.text);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> readArtists(const GenericTag& tag) {
  // Most taggers (ffmpeg, lame, mutagen's defaults) write only the one track
  // artist item; a tag that has a track artists item says what it meant.
  if (hasItem(tag, Key::TrackArtists)) return readTextList(tag, Key::TrackArtists);
  return readDisplayNames(tag, Key::TrackArtist);
}

std::optional<std::uint32_t> readNumber(const GenericTag& tag, const ItemKey& key) {
  const std::string* text = textOfFirstItem(tag, key);
  if (!text) return std::nullopt;
  return parseDecimal<std::uint32_t>(*text);
}

std::optional<std::uint32_t> readYear(const GenericTag& tag) {
  // A year item that is Text decides, even when it holds no usable year; the
  // recording date is only the fallback for a missing or non-text year item.
  const std::string* candidate = textOfFirstItem(tag, Key::Year);
  if (!candidate) candidate = textOfFirstItem(tag, Key::RecordingDate);
  if (!candidate) return std::nullopt;
  return yearFromText(*candidate);
}

ApiAudioTags recordFromTag(const GenericTag& tag) {
  ApiAudioTags r;
  r.title = readFirstText(tag, Key::TrackTitle);
  r.artists = readArtists(tag);
  r.album = readFirstText(tag, Key::Album);
  r.year = readYear(tag);
  r.genre = readFirstText(tag, Key::Genre);
  r.track = position(tag, Key::TrackNumber, Key::TrackTotal);
  r.albumArtists = readTextList(tag, Key::AlbumArtist);
  r.comment = readFirstText(tag, Key::Comment);
  r.disc = position(tag, Key::DiscNumber, Key::DiscTotal);
  if (const TagPicture* cover = selectCover(tag)) r.image = imageFromPicture(*cover);
  return r;
}

ApiAudioTags recordFromTagSet(const TagSet& set) {
  const GenericTag* primary = set.find(primaryTagFormat(set.type));
  if (!primary) return {};
  return recordFromTag(*primary);
}

ApiAudioTags recordFromTagSet(TagSet&& set) {
  GenericTag* primary = set.find(primaryTagFormat(set.type));
  if (!primary) return {};
  // The cover's bytes move into the record rather than being copied: the
  // cover is chosen by picture type alone, so taking them out first changes
  // nothing else.
  Bytes coverData;
  if (const TagPicture* cover = selectCover(*primary)) {
    coverData = std::move(primary->pictures[static_cast<std::size_t>(cover - primary->pictures.data())].data);
  }
  ApiAudioTags record = recordFromTag(*primary);
  if (record.image) record.image->data = std::move(coverData);
  return record;
}

}  // namespace tw
