#include "src/util/apply_patch.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "metadata/core/byte_writer.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/asf_property_keys.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/property_keys.h"
#include "metadata/tags/matroska/matroska_keys.h"
#include "metadata/tags/matroska/matroska_tags.h"
#include "metadata/tags/vorbis/vorbis_comment.h"
#include "src/util/metadata_from_tag.h"

namespace tw {

namespace {

void addText(GenericTag& tag, ItemKey key, std::string text) {
  tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofText(std::move(text))));
}

/// Every key of a Vorbis comment is its own field name.
void addVorbisProperty(GenericTag& tag, const std::string& key, const std::vector<std::string>& values) {
  for (const std::string& value : values) addText(tag, ItemKey::other(key), value);
}

/// One APEv2 item holds every value, NUL-separated.
void addApeProperty(GenericTag& tag, const std::string& key, const std::vector<std::string>& values) {
  const PropertyKeyRow* row = propertyRowOf(key);
  if (row && row->ape.empty()) return;
  addText(tag, ItemKey::other(row ? std::string(row->ape) : key), joinedWithNuls(values));
}

std::optional<std::int64_t> decimal(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// An integer item atom, held whole as a kept entry: the atom, its one data
/// atom (type 21, signed big-endian integer) and the value in `width` bytes.
Status addIlstInteger(GenericTag& tag, std::string_view name, std::size_t width, std::string_view text) {
  auto value = decimal(text);
  // A text that is no integer has no place in an integer atom.
  if (!value) return {};
  const std::int64_t limit = width == 1 ? 0xFF : width == 2 ? 0x7FFF : 0x7FFFFFFF;
  if (*value > limit || *value < -limit - 1) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  auto latin1 = utf8ToLatin1(name);
  if (!latin1 || latin1->size() != 4) return {};
  ByteWriter atom;
  atom.u32be(static_cast<std::uint32_t>(24 + width)).text(*latin1);
  atom.u32be(static_cast<std::uint32_t>(16 + width)).text("data").u32be(21).u32be(0);
  const auto raw = static_cast<std::uint64_t>(*value);
  for (std::size_t i = width; i-- > 0;) atom.u8(static_cast<std::uint8_t>(raw >> (8 * i)));
  tag.keptEntries.push_back(KeptEntry{std::string(name), 0, atom.take()});
  return {};
}

/// "n/t", "n" or "/t" as the two halves of "trkn" or "disk".
Status addIlstPair(GenericTag& tag, bool track, std::string_view text) {
  const auto slash = text.find('/');
  auto number = decimal(text.substr(0, slash));
  std::optional<std::int64_t> total;
  if (slash != std::string_view::npos) total = decimal(text.substr(slash + 1));
  if (!number && !total) return {};
  for (auto part : {number, total})
    if (part && (*part < 0 || *part > 0xFFFF)) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  addText(tag, track ? Key::TrackNumber : Key::DiscNumber, std::to_string(number.value_or(0)));
  if (total) addText(tag, track ? Key::TrackTotal : Key::DiscTotal, std::to_string(*total));
  return {};
}

Status addIlstProperty(GenericTag& tag, const std::string& key, const std::vector<std::string>& values) {
  const PropertyKeyRow* row = propertyRowOf(key);
  // Besides the table's keys the item list takes freeform items by name.
  if (!row) {
    if (key.starts_with("----:"))
      for (const std::string& value : values) addText(tag, ItemKey::other(key), value);
    return {};
  }
  const std::string name(row->ilst);
  switch (row->ilstValue) {
    case IlstValue::None:
      return {};
    case IlstValue::Text:
      for (const std::string& value : values) addText(tag, ItemKey::other(name), value);
      return {};
    case IlstValue::Pair:
      return addIlstPair(tag, name == "trkn", values.front());
    case IlstValue::Integer8:
      return addIlstInteger(tag, name, 1, values.front());
    case IlstValue::Integer16:
      return addIlstInteger(tag, name, 2, values.front());
    case IlstValue::Integer32:
      return addIlstInteger(tag, name, 4, values.front());
  }
  return {};
}

/// ASF: a Content Description field holds one text, the values joined by
/// spaces as TagLib joins them; "WM/TrackNumber" and "WM/PartOfSet" hold a
/// number pair; every other attribute one value each. Besides the table's
/// keys ASF takes attributes by their own names, which hold a "/" ("WM/Mood");
/// `spelling` is the name the key's attribute had in the file, if it had one.
void addAsfProperty(GenericTag& tag, const std::string& key, const std::vector<std::string>& values,
                    const std::string& spelling) {
  std::string attribute(asfAttributeOf(key));
  if (attribute.empty()) {
    if (key.find('/') == std::string::npos) return;
    attribute = spelling.empty() ? key : spelling;
  }
  const ItemKey itemKey = keyFor(TagFormat::AsfAttributes, attribute);
  if (itemKey.key == Key::TrackTotal || itemKey.key == Key::DiscTotal) {
    const std::string& text = values.front();
    const auto slash = text.find('/');
    addText(tag, itemKey.key == Key::TrackTotal ? Key::TrackNumber : Key::DiscNumber, text.substr(0, slash));
    if (slash != std::string::npos) addText(tag, itemKey, text.substr(slash + 1));
    return;
  }
  if (attribute == "Title" || attribute == "Author" || attribute == "Copyright" || attribute == "Description") {
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : " ") + value;
    addText(tag, itemKey, std::move(joined));
    return;
  }
  for (const std::string& value : values) addText(tag, itemKey, value);
}

/// The name under which an ASF tag holds the property now: property keys
/// read in upper case, attribute names are kept as they were spelt.
std::string asfSpelling(const GenericTag& tag, std::string_view key) {
  for (const TagItem& item : tag.items) {
    auto property = itemProperty(tag.format, item);
    if (property && property->key == key)
      return identifierFor(item.key, TagFormat::AsfAttributes, OtherKeys::OwnText).value_or(std::string());
  }
  return {};
}

std::optional<std::string> propertyKeyOfItem(TagFormat format, const TagItem& item) {
  if (auto pairKey = pairKeyOf(format, item.key.key)) return pairKey;
  if (auto property = itemProperty(format, item)) return std::move(property->key);
  return std::nullopt;
}

/// Undoes what the reader made of the fields for the record: the vendor
/// string given as the encoder is no field to write, and a TRACKNUMBER or
/// DISCNUMBER field split into number and total is written back as it stood.
void restoreVorbisFields(GenericTag& tag) {
  std::erase_if(tag.items, [](const TagItem& item) {
    return (item.key.key == Key::Encoder && item.description == kVendorItemDescription) ||
           (item.key.key == Key::TrackTotal && item.description == kSplitTotalDescription) ||
           (item.key.key == Key::DiscTotal && item.description == kSplitDiscTotalDescription);
  });
  for (TagItem& item : tag.items) {
    if (item.key.key == Key::TrackNumber && !item.description.empty())
      item = TagItem::of(ItemKey::other("TRACKNUMBER"), ItemValue::ofText(std::move(item.description)));
    else if (item.key.key == Key::DiscNumber && !item.description.empty())
      item = TagItem::of(ItemKey::other("DISCNUMBER"), ItemValue::ofText(std::move(item.description)));
  }
}

}  // namespace

std::string joinedWithNuls(const std::vector<std::string>& values) {
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined.push_back('\0');
    joined += values[i];
  }
  return joined;
}

void removeProperty(GenericTag& tag, std::string_view key) {
  std::erase_if(tag.items, [&](const TagItem& item) { return propertyKeyOfItem(tag.format, item) == key; });
  std::erase_if(tag.keptEntries, [&](const KeptEntry& kept) {
    auto property = keptProperty(tag.format, kept);
    return property && property->key == key;
  });
}

Status applyPatch(const MetadataPatch& patch, GenericTag& tag) {
  // The vendor string a Vorbis comment read gives as its encoder is no field
  // to write.
  if (tag.format == TagFormat::VorbisComment) restoreVorbisFields(tag);
  if (tag.format == TagFormat::Matroska) restoreMatroskaPairs(tag);
  for (const auto& [key, values] : patch.tags) {
    const std::string spelling = tag.format == TagFormat::AsfAttributes ? asfSpelling(tag, key) : std::string();
    if (tag.format != TagFormat::Id3v2) removeProperty(tag, key);
    Status added;
    switch (tag.format) {
      case TagFormat::Id3v2:
        added = addId3v2Property(tag, key, values);
        break;
      case TagFormat::VorbisComment:
        if (!values.empty()) addVorbisProperty(tag, key, values);
        break;
      case TagFormat::ApeTag:
        if (!values.empty()) addApeProperty(tag, key, values);
        break;
      case TagFormat::IlstAtom:
        if (!values.empty()) added = addIlstProperty(tag, key, values);
        break;
      case TagFormat::AsfAttributes:
        if (!values.empty()) addAsfProperty(tag, key, values, spelling);
        break;
      case TagFormat::Matroska:
        for (const std::string& value : values) addText(tag, keyFor(TagFormat::Matroska, matroskaIdentifierOf(key)), value);
        break;
      default:
        break;
    }
    if (!added) return added;
  }
  if (tag.format == TagFormat::Id3v2) freezeId3v2Items(tag);
  if (patch.pictures) tag.pictures = *patch.pictures;
  return {};
}

}  // namespace tw
