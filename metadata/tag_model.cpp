/*
 * Holds the rules of the tag model: which formats a file type can hold, how a TagSet collects what
 * the readers return, and how items are looked up, replaced and compared. The table kTypes is the
 * single source for primaryTagFormat and canHold, and through them decides what TagSet::insert
 * accepts and which read failures TagSet::add passes on. Insertion drops the earlier tag of the
 * same format, so a set built through it has at most one per format. Item edits work in the same
 * way, clearing a key before adding its new text.
 */
#include "metadata/tag_model.h"

#include <algorithm>
#include <array>
#include <utility>

#include "metadata/keys/keys.h"

namespace tw {

std::string_view fileTypeName(AudioFileType type) {
  switch (type) {
    case AudioFileType::Aac: return "Aac";
    case AudioFileType::Aiff: return "Aiff";
    case AudioFileType::Ape: return "Ape";
    case AudioFileType::Flac: return "Flac";
    case AudioFileType::Mpeg: return "Mpeg";
    case AudioFileType::Mp4: return "Mp4";
    case AudioFileType::Mpc: return "Mpc";
    case AudioFileType::Opus: return "Opus";
    case AudioFileType::Vorbis: return "Vorbis";
    case AudioFileType::Speex: return "Speex";
    case AudioFileType::Wav: return "Wav";
    case AudioFileType::WavPack: return "WavPack";
    case AudioFileType::TrueAudio: return "TrueAudio";
    case AudioFileType::Dsf: return "Dsf";
    case AudioFileType::Dsdiff: return "Dsdiff";
    case AudioFileType::Asf: return "Asf";
    case AudioFileType::Matroska: return "Matroska";
  }
  return "";
}

std::string errors::forType(AudioFileType type, std::string_view detail) {
  std::string text(fileTypeName(type));
  text += ": ";
  text += detail;
  return text;
}

namespace {

// One row of the table: the primary format and up to three more, with nullopt filling the unused
// places.
struct TypeFormats {
  AudioFileType type;
  TagFormat primary;
  std::array<std::optional<TagFormat>, 3> others;
};

using F = TagFormat;
using T = AudioFileType;
// Each AudioFileType needs exactly one row, because entry() dereferences its search result without
// a test for a missing type. A new enum value therefore needs a row here and a larger array size.
// Rows are found by type, so their order does not matter.
constexpr std::array<TypeFormats, 17> kTypes{{
    {T::Aac, F::Id3v2, {F::Id3v1, std::nullopt, std::nullopt}},
    {T::Aiff, F::Id3v2, {F::AiffTextChunks, std::nullopt, std::nullopt}},
    {T::Ape, F::ApeTag, {F::Id3v1, F::Id3v2, std::nullopt}},
    {T::Flac, F::VorbisComment, {F::Id3v2, std::nullopt, std::nullopt}},
    {T::Mpeg, F::Id3v2, {F::Id3v1, F::ApeTag, std::nullopt}},
    {T::Mp4, F::IlstAtom, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Mpc, F::ApeTag, {F::Id3v1, F::Id3v2, std::nullopt}},
    {T::Opus, F::VorbisComment, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Vorbis, F::VorbisComment, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Speex, F::VorbisComment, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Wav, F::Id3v2, {F::InfoChunk, std::nullopt, std::nullopt}},
    {T::WavPack, F::ApeTag, {F::Id3v1, std::nullopt, std::nullopt}},
    {T::TrueAudio, F::Id3v2, {F::Id3v1, F::ApeTag, std::nullopt}},
    {T::Dsf, F::Id3v2, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Dsdiff, F::Id3v2, {F::DiinChunk, std::nullopt, std::nullopt}},
    {T::Asf, F::AsfAttributes, {std::nullopt, std::nullopt, std::nullopt}},
    {T::Matroska, F::Matroska, {std::nullopt, std::nullopt, std::nullopt}},
}};

const TypeFormats& entry(AudioFileType type) {
  return *std::find_if(kTypes.begin(), kTypes.end(), [&](const TypeFormats& e) { return e.type == type; });
}

}  // namespace

TagFormat primaryTagFormat(AudioFileType type) { return entry(type).primary; }

bool canHold(AudioFileType type, TagFormat format) {
  const auto& e = entry(type);
  // An unused place is nullopt, which never compares equal to a format, so the padding cannot
  // match.
  return e.primary == format || std::find(e.others.begin(), e.others.end(), format) != e.others.end();
}

GenericTag* TagSet::find(TagFormat format) {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting the const away is allowed because this object is not const here.
  return const_cast<GenericTag*>(std::as_const(*this).find(format));
}

const GenericTag* TagSet::find(TagFormat format) const {
  // The pointer returned refers into `tags`, so inserting or removing a tag can invalidate it.
  auto it = std::find_if(tags.begin(), tags.end(), [&](const GenericTag& t) { return t.format == format; });
  return it == tags.end() ? nullptr : &*it;
}

void TagSet::insert(GenericTag tag) {
  if (!canHold(type, tag.format)) return;
  // The new tag goes to the end and does not take the old one's place: inserting an Id3v2 tag into
  // [Id3v2, Id3v1] gives [Id3v1, Id3v2].
  std::erase_if(tags, [&](const GenericTag& t) { return t.format == tag.format; });
  tags.push_back(std::move(tag));
}

Status TagSet::add(TagFormat format, Result<std::optional<GenericTag>> read) {
  if (!read) {
    if (format == primaryTagFormat(type)) return std::unexpected(read.error());
    // The test keeps a format from being listed twice. saveTags later skips the formats listed
    // here.
    if (!isDamaged(format)) damaged.push_back(format);
    return {};
  }
  if (!*read) return {};
  (*read)->format = format;
  // The format was overwritten with the caller's just before, so both the canHold test and the
  // replacement in insert go by that format and not by what the reader set.
  insert(std::move(**read));
  return {};
}

bool TagSet::isDamaged(TagFormat format) const {
  return std::find(damaged.begin(), damaged.end(), format) != damaged.end();
}

std::string PictureMimeType::text() const {
  switch (kind) {
    case Kind::Png: return "image/png";
    case Kind::Jpeg: return "image/jpeg";
    case Kind::Tiff: return "image/tiff";
    case Kind::Bmp: return "image/bmp";
    case Kind::Gif: return "image/gif";
    case Kind::Other: return other;
  }
  return other;
}

// The match is case-sensitive, so "image/PNG" becomes Other and keeps its spelling. "image/jpg"
// becomes Jpeg, and text() then gives it back as "image/jpeg".
PictureMimeType PictureMimeType::fromText(std::string_view text) {
  if (text == "image/png") return {Kind::Png, {}};
  if (text == "image/jpeg" || text == "image/jpg") return {Kind::Jpeg, {}};
  if (text == "image/tiff") return {Kind::Tiff, {}};
  if (text == "image/bmp") return {Kind::Bmp, {}};
  if (text == "image/gif") return {Kind::Gif, {}};
  return {Kind::Other, std::string(text)};
}

namespace {

// The `stored` text is left out, since it is only another form of the same image and must not make
// equal pictures differ.
bool samePicture(const TagPicture& a, const TagPicture& b) {
  return a.pictureType == b.pictureType && a.mimeType == b.mimeType && a.description == b.description &&
         a.data == b.data;
}

bool sameKept(const KeptEntry& a, const KeptEntry& b) { return a.id == b.id && a.flags == b.flags && a.data == b.data; }

bool sameItem(const TagItem& a, const TagItem& b) {
  return a.key == b.key && a.value == b.value && a.language == b.language && a.description == b.description;
}

// The items ordered by key alone, each key's items in tag order.
std::vector<const TagItem*> itemsByKey(const GenericTag& tag) {
  std::vector<const TagItem*> items;
  items.reserve(tag.items.size());
  for (const TagItem& item : tag.items) items.push_back(&item);
  // The sort must be stable, because the order of items within one key is part of what is
  // compared. Pointers are sorted, so the tag itself keeps its order and must outlive the result.
  std::stable_sort(items.begin(), items.end(), [](const TagItem* a, const TagItem* b) {
    if (a->key.key != b->key.key) return a->key.key < b->key.key;
    // Identifiers count only for Key::Other, as in ItemKey's equality; otherwise items with equal
    // keys could be pulled out of tag order.
    return a->key.key == Key::Other && a->key.identifier < b->key.identifier;
  });
  return items;
}

}  // namespace

bool readsTheSame(const GenericTag& a, const GenericTag& b) {
  // These size checks also guard the comparisons below: std::equal gets no end for its second
  // range and would read past a shorter one.
  if (a.format != b.format || a.items.size() != b.items.size() || a.pictures.size() != b.pictures.size() ||
      a.keptEntries.size() != b.keptEntries.size())
    return false;
  if (!std::equal(a.pictures.begin(), a.pictures.end(), b.pictures.begin(), samePicture)) return false;
  if (!std::equal(a.keptEntries.begin(), a.keptEntries.end(), b.keptEntries.begin(), sameKept)) return false;
  const auto itemsA = itemsByKey(a);
  const auto itemsB = itemsByKey(b);
  // Title then artist equals artist then title, but artists A, B differ from artists B, A, as the
  // sort moves keys and not the items within one.
  return std::equal(itemsA.begin(), itemsA.end(), itemsB.begin(),
                    [](const TagItem* x, const TagItem* y) { return sameItem(*x, *y); });
}

// The pointer refers into the tag's own item, so it is valid only until the items change, for
// example through removeKey or insertItem.
const std::string* firstTextOf(const GenericTag& tag, const ItemKey& key) {
  for (const auto& item : tag.items)
    if (item.key == key && item.value.kind == ValueKind::Text) return &item.value.text;
  return nullptr;
}

void removeKey(GenericTag& tag, const ItemKey& key) {
  std::erase_if(tag.items, [&](const TagItem& item) { return item.key == key; });
}

// Both refusals come before removeKey, so a refused key keeps its old items. For Id3v1 the short
// list decides: Key::AlbumArtist, for one, is refused there. For other formats identifierFor must
// find an identifier, and OtherKeys::Refused is passed to it.
bool insertItem(GenericTag& tag, const ItemKey& key, std::string text) {
  if (tag.format == TagFormat::Id3v1) {
    static constexpr std::array kId3v1Keys{Key::TrackTitle, Key::TrackArtist, Key::Album, Key::Year,
                                           Key::TrackNumber, Key::Genre, Key::Comment};
    if (std::find(kId3v1Keys.begin(), kId3v1Keys.end(), key.key) == kId3v1Keys.end()) return false;
  } else if (!identifierFor(key, tag.format, OtherKeys::Refused)) {
    return false;
  }
  // `text` is the function's own string, so it stays valid even when the caller copied it from an
  // item removed here. The new item goes to the end of the list, not to the old one's position.
  removeKey(tag, key);
  tag.items.push_back(TagItem::of(key, ItemValue::ofText(std::move(text))));
  return true;
}

}  // namespace tw
