/*
 * Turns a tag of whichever format into a map of property keys to values, plus a list of its
 * pictures. propertiesOfTag walks the tag's items first, then its kept entries, then the ID3v2
 * people lists, and gathers everything through append, so values under one key stand in that
 * order. Each item passes through itemProperty, which hands it to the helper for its format; an
 * empty result means the entry is no property and is passed over. Track and disc numbers in
 * formats that join number and total bypass that step: pairKeyOf names their key and numberPair
 * builds the one value.
 */
#include "src/util/metadata_from_tag.h"

#include <array>

#include "metadata/core/ascii.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/asf_property_keys.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/number_pair.h"
#include "metadata/keys/property_keys.h"
#include "metadata/tags/asf/asf_convert.h"
#include "metadata/tags/matroska/matroska_keys.h"
#include "metadata/tags/matroska/matroska_tags.h"
#include "metadata/tags/vorbis/vorbis_comment.h"

namespace tw {

namespace {

/// NUL-separated values of an APEv2 text item.
std::vector<std::string> splitOnNul(std::string_view text) {
  // The result holds at least one value: "a\0b" gives "a" and "b", "a\0" gives "a" and an empty
  // string, and an empty text gives one empty string.
  std::vector<std::string> values;
  for (auto nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0')) {
    values.emplace_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  values.emplace_back(text);
  return values;
}

// The checks for split pairs come before the general lookup because both halves of a split field
// must land under the number's key. For a field "3/12" the total gives TRACKNUMBER with no values
// and the number gives TRACKNUMBER with "3/12", so the text appears once while both items are
// still tied to the key.
std::optional<ItemProperty> vorbisItemProperty(const TagItem& item) {
  if (item.value.kind == ValueKind::Bytes) return std::nullopt;
  // The vendor string is no field of the comment.
  if (item.key.key == Key::Encoder && item.description == kVendorItemDescription) return std::nullopt;
  // A TRACKNUMBER or DISCNUMBER field the reader split into number and total
  // reads as it stands.
  if (item.key.key == Key::TrackTotal && item.description == kSplitTotalDescription)
    return ItemProperty{"TRACKNUMBER", {}};
  // A number item with a description carries the field's unsplit text there, which is returned in
  // place of the item's own value.
  if (item.key.key == Key::TrackNumber && !item.description.empty())
    return ItemProperty{"TRACKNUMBER", {item.description}};
  if (item.key.key == Key::DiscTotal && item.description == kSplitDiscTotalDescription)
    return ItemProperty{"DISCNUMBER", {}};
  if (item.key.key == Key::DiscNumber && !item.description.empty())
    return ItemProperty{"DISCNUMBER", {item.description}};
  auto name = identifierFor(item.key, TagFormat::VorbisComment, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  // Vorbis field names ignore case, so upper-casing gathers "Artist" and "ARTIST" under one key.
  return ItemProperty{asciiUpper(*name), {item.value.text}};
}

std::optional<ItemProperty> apeItemProperty(const TagItem& item) {
  // Binary items and external locators are no text properties.
  if (item.value.kind != ValueKind::Text) return std::nullopt;
  auto name = identifierFor(item.key, TagFormat::ApeTag, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  // A name without a row in the table still becomes a property, under its own name in upper case.
  const PropertyKeyRow* row = propertyRowOfApe(*name);
  return ItemProperty{row ? std::string(row->key) : asciiUpper(*name), splitOnNul(item.value.text)};
}

std::optional<ItemProperty> ilstItemProperty(const TagItem& item) {
  if (item.value.kind != ValueKind::Text) return std::nullopt;
  auto name = identifierFor(item.key, TagFormat::IlstAtom, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  const PropertyKeyRow* row = propertyRowOfIlst(*name);
  // An unlisted name keeps its case here, unlike in the Vorbis, APE and ASF helpers.
  return ItemProperty{row ? std::string(row->key) : *name, {item.value.text}};
}

std::optional<ItemProperty> asfItemProperty(const TagItem& item) {
  // Byte arrays are no text, and an Extended Content Description attribute
  // named like a Content Description field ("title" beside the title) is
  // passed over, as TagLib does.
  if (item.value.kind == ValueKind::Bytes || item.description == kAsfExtendedOnly) return std::nullopt;
  auto name = identifierFor(item.key, TagFormat::AsfAttributes, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  // An empty key means the name has no mapping, and the upper-cased name is used instead.
  const std::string_view key = propertyKeyOfAsf(*name);
  return ItemProperty{key.empty() ? asciiUpper(*name) : std::string(key), {item.value.text}};
}

/// The integer of an item atom held whole: size, name, then one data atom
/// (size, "data", type, locale, value) with a big-endian signed value of 1,
/// 2, 4 or 8 bytes.
std::optional<std::string> ilstIntegerText(const Bytes& atom) {
  const ByteView view(atom);
  // Offsets: the item atom's size and name fill bytes 0 to 7, the data atom's size is at 8, "data"
  // at 12, the type at 16, the locale at 20 and the value at 24. The data size counts its own 16
  // header bytes, so a smaller one is refused before the subtraction below could wrap. The check
  // that the whole data atom fits is what allows the unchecked reads of the value.
  auto dataSize = view.u32be(8);
  if (!dataSize || *dataSize < 16 || !view.has(8, *dataSize)) return std::nullopt;
  if (!view.startsWith(12, "data")) return std::nullopt;
  const std::size_t length = *dataSize - 16;
  if (length != 1 && length != 2 && length != 4 && length != 8) return std::nullopt;
  std::uint64_t raw = 0;
  for (std::size_t i = 0; i < length; ++i) raw = raw << 8 | *view.u8(24 + i);
  // Moves the value's top bit to bit 63, so the signed shift back extends the sign. Bytes FF FE
  // give raw 0xFFFE and shift 48, hence -2. Length 0 was refused above, so the shift is at most
  // 56.
  const unsigned shift = static_cast<unsigned>(64 - 8 * length);
  const auto value = static_cast<std::int64_t>(raw << shift) >> shift;
  return std::to_string(value);
}

/// The text of an item atom whose one data atom has the implicit type 0, as
/// some writers store "egid" and "purl".
std::optional<std::string> ilstImplicitText(const Bytes& atom) {
  const ByteView view(atom);
  auto dataSize = view.u32be(8);
  if (!dataSize || *dataSize < 16 || !view.has(8, *dataSize) || !view.startsWith(12, "data")) return std::nullopt;
  // Another type is left alone: only an atom marked with type 0 is read as text here.
  if (view.u32be(16) != 0) return std::nullopt;
  return sanitizeUtf8(view.sub(24, *dataSize - 16)->span());
}

// Only atoms listed in the property table are read. Pair atoms give none, text rows go through the
// implicit-type reader and the remaining kinds through the integer reader; an atom whose layout
// does not fit gives none as well.
std::optional<ItemProperty> ilstKeptProperty(const KeptEntry& kept) {
  const PropertyKeyRow* row = propertyRowOfIlst(kept.id);
  if (!row || row->ilstValue == IlstValue::Pair) return std::nullopt;
  auto text = row->ilstValue == IlstValue::Text ? ilstImplicitText(kept.data) : ilstIntegerText(kept.data);
  if (!text) return std::nullopt;
  return ItemProperty{std::string(row->key), {std::move(*text)}};
}

// The key is created even when the property has no values, and values already there are kept. The
// total of a split "3/12" may therefore come before its number: it leaves an empty list that the
// number then fills.
void append(PropertyValues& out, ItemProperty property) {
  auto& values = out[property.key];
  for (auto& value : property.values) values.push_back(std::move(value));
}

bool isPairHalf(Key key) {
  return key == Key::TrackNumber || key == Key::TrackTotal || key == Key::DiscNumber || key == Key::DiscTotal;
}

bool isTrackHalf(Key key) { return key == Key::TrackNumber || key == Key::TrackTotal; }

// Picks out the ID3v2 people lists, which propertiesOfTag leaves out of its item loop and expands
// into pairs at the end.
bool isPeopleItem(const TagItem& item) {
  return item.key.key == Key::Other && (item.key.identifier == "TIPL" || item.key.identifier == "TMCL");
}

}  // namespace

// In the two formats excluded here the halves go through itemProperty one by one. Elsewhere both
// map to one key: DiscTotal in an APE tag gives "DISCNUMBER".
std::optional<std::string> pairKeyOf(TagFormat format, Key key) {
  if (!isPairHalf(key) || format == TagFormat::VorbisComment || format == TagFormat::Matroska) return std::nullopt;
  return std::string(isTrackHalf(key) ? "TRACKNUMBER" : "DISCNUMBER");
}

// propertiesOfTag settles joined pair halves and ID3v2 people lists before it calls this, so such
// items need handling ahead of the call.
std::optional<ItemProperty> itemProperty(TagFormat format, const TagItem& item) {
  switch (format) {
    case TagFormat::Id3v2:
      return id3v2ItemProperty(item);
    case TagFormat::VorbisComment:
      return vorbisItemProperty(item);
    case TagFormat::ApeTag:
      return apeItemProperty(item);
    case TagFormat::IlstAtom:
      return ilstItemProperty(item);
    case TagFormat::AsfAttributes:
      return asfItemProperty(item);
    case TagFormat::Matroska:
      if (item.value.kind != ValueKind::Text) return std::nullopt;
      // A "3/12" the reader split into number and total reads as it stands.
      if (item.description == kSplitPartsDescription)
        return ItemProperty{item.key.key == Key::TrackTotal ? "TRACKNUMBER" : "DISCNUMBER", {}};
      // As in a Vorbis comment, the description of a split number holds the unsplit text.
      if ((item.key.key == Key::TrackNumber || item.key.key == Key::DiscNumber) && !item.description.empty())
        return ItemProperty{matroskaPropertyKey(item), {item.description}};
      return ItemProperty{matroskaPropertyKey(item), {item.value.text}};
    default:
      return std::nullopt;
  }
}

std::optional<ItemProperty> keptProperty(TagFormat format, const KeptEntry& kept) {
  if (format == TagFormat::Id3v2) return id3v2KeptProperty(kept);
  if (format == TagFormat::IlstAtom) return ilstKeptProperty(kept);
  return std::nullopt;
}

PropertyValues propertiesOfTag(const GenericTag& tag) {
  PropertyValues out;
  bool trackDone = false, discDone = false;
  for (const TagItem& item : tag.items) {
    if (auto pairKey = pairKeyOf(tag.format, item.key.key)) {
      bool& done = isTrackHalf(item.key.key) ? trackDone : discDone;
      // The first half met produces the value for both, and the second is skipped. The flag is set
      // even when numberPair finds no text, so a pair is tried once.
      if (std::exchange(done, true)) continue;
      const bool track = isTrackHalf(item.key.key);
      // numberPair gets the whole tag, so it does not matter which half came first: number 3 and
      // total 12 read as "3/12".
      if (auto text =
              numberPair(tag, track ? Key::TrackNumber : Key::DiscNumber, track ? Key::TrackTotal : Key::DiscTotal))
        append(out, ItemProperty{*pairKey, {*text}});
      continue;
    }
    if (tag.format == TagFormat::Id3v2 && isPeopleItem(item)) continue;
    if (auto property = itemProperty(tag.format, item)) append(out, std::move(*property));
  }
  for (const KeptEntry& kept : tag.keptEntries)
    if (auto property = keptProperty(tag.format, kept)) append(out, std::move(*property));
  if (tag.format == TagFormat::Id3v2) {
    // A role that involvedRoleKey does not know is dropped together with its name.
    for (auto& [role, name] : id3v2PeoplePairs(tag, "TIPL"))
      if (auto key = involvedRoleKey(role)) append(out, ItemProperty{*key, {name}});
    // Here the role becomes part of the key, so none is dropped: "guitar" gives
    // "PERFORMER:GUITAR".
    for (auto& [role, name] : id3v2PeoplePairs(tag, "TMCL"))
      append(out, ItemProperty{"PERFORMER:" + asciiUpper(role), {name}});
  }
  return out;
}

std::vector<MetadataPicture> picturesOfTag(const GenericTag& tag, bool withData) {
  std::vector<MetadataPicture> pictures;
  pictures.reserve(tag.pictures.size());
  for (const TagPicture& picture : tag.pictures) {
    MetadataPicture out;
    out.type = picture.pictureType;
    if (picture.mimeType) out.mimeType = picture.mimeType->text();
    out.description = picture.description;
    // The size is filled in even without the bytes, so a caller that skipped the data still learns
    // how large the picture is.
    out.size = picture.data.size();
    if (withData) out.data = picture.data;
    pictures.push_back(std::move(out));
  }
  return pictures;
}

}  // namespace tw
