// Reading an item list into a GenericTag.

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/core/mp4_atoms.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"
#include "metadata/tags/id3v1/id3v1.h"
#include "metadata/tags/id3v2/id3v2_text.h"
#include "metadata/tags/ilst/ilst.h"
#include "metadata/tags/ilst/ilst_codes.h"

namespace tw {

namespace {

using mp4::AtomHeader;

struct DataAtom {
  std::uint32_t type = 0;
  ByteView value;
};

std::string nameText(const AtomHeader& atom) { return latin1ToUtf8(ByteSpan(atom.name.data(), atom.name.size())); }

ByteView payloadOf(ByteView list, const AtomHeader& atom) { return *list.sub(atom.dataOffset(), atom.dataSize()); }

// The data atoms of an item, or nullopt when the item holds anything else
// (then it is kept as it stands). Freeform items also hold "mean" and "name".
std::optional<std::vector<DataAtom>> dataAtoms(ByteView list, std::span<const AtomHeader> children, bool freeform) {
  std::vector<DataAtom> out;
  for (const AtomHeader& child : children) {
    if (freeform && (child.is("mean") || child.is("name"))) continue;
    if (!child.is("data") || child.dataSize() < ilst::kDataHeader - 8) return std::nullopt;
    ByteView body = payloadOf(list, child);
    out.push_back({*body.u32be(0) & 0xFFFFFF, body.from(8)});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// One text of a "mean" or "name" atom: version and flags, then UTF-8.
Result<std::string> freeformPart(ByteView list, const AtomHeader& atom) {
  if (atom.dataSize() < ilst::kFullAtomFields)
    return std::unexpected(mp4::atomError("Found an incomplete freeform identifier chunk"));
  ByteView text = payloadOf(list, atom).from(ilst::kFullAtomFields);
  if (!isValidUtf8(text.span()))
    return std::unexpected(mp4::atomError("Found a non UTF-8 string while reading freeform identifier"));
  return std::string(text.span().begin(), text.span().end());
}

struct FreeformName {
  std::string mean;
  std::string name;
};

// The "mean" and "name" texts of a freeform item, both required.
Result<FreeformName> freeformName(ByteView list, std::span<const AtomHeader> children) {
  auto mean = mp4::findAtom(children, "mean");
  auto name = mp4::findAtom(children, "name");
  if (!mean || !name)
    return std::unexpected(
        mp4::atomError("Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms"));
  auto meanText = freeformPart(list, *mean);
  if (!meanText) return std::unexpected(meanText.error());
  auto nameText = freeformPart(list, *name);
  if (!nameText) return std::unexpected(nameText.error());
  if (meanText->empty() || nameText->empty())
    return std::unexpected(mp4::atomError("Found an incomplete freeform identifier"));
  return FreeformName{std::move(*meanText), std::move(*nameText)};
}

std::optional<std::string> textOf(const DataAtom& data) {
  if (data.type == ilst::kUtf8) return sanitizeUtf8(data.value.span());
  if (data.type == ilst::kUtf16) return Id3v2TextDecoder(Id3v2Encoding::Utf16Be).decode(data.value);
  return std::nullopt;
}

void addText(GenericTag& tag, ItemKey key, std::string text) {
  tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofText(std::move(text))));
}

// trkn and disk: two zero bytes, number, total (big-endian 16 bits each).
bool readPair(GenericTag& tag, const std::vector<DataAtom>& data, Key number, Key total) {
  const DataAtom& first = data.front();
  if (first.type != ilst::kImplicit || first.value.size() < 6) return false;
  if (auto n = *first.value.u16be(2); n != 0) addText(tag, number, std::to_string(n));
  if (auto t = *first.value.u16be(4); t != 0) addText(tag, total, std::to_string(t));
  return true;
}

// gnre: an ID3v1 genre index plus one in the second byte.
bool readGenreIndex(GenericTag& tag, const std::vector<DataAtom>& data) {
  auto byte = data.front().value.u8(1);
  if (!byte || *byte < 1 || *byte > id3v1GenreList.size()) return false;
  addText(tag, Key::Genre, std::string(id3v1GenreList[*byte - 1]));
  return true;
}

void readCovers(GenericTag& tag, const std::vector<DataAtom>& data) {
  for (const DataAtom& d : data) {
    TagPicture picture;
    // Cover art carries no picture type; it is the front cover.
    picture.pictureType = 3;
    picture.mimeType = ilst::coverMimeType(d.type);
    picture.data = d.value.copy();
    tag.pictures.push_back(std::move(picture));
  }
}

// Every data atom as text (or a flag as "0"/"1"); false when one is of
// another kind, and then nothing is added.
bool readTexts(GenericTag& tag, const ItemKey& key, const std::vector<DataAtom>& data, bool flag) {
  std::vector<std::string> texts;
  for (const DataAtom& d : data) {
    if (auto text = textOf(d)) {
      texts.push_back(std::move(*text));
    } else if (flag && d.type == ilst::kSignedInteger && d.value.size() == 1 && *d.value.u8(0) <= 1) {
      texts.push_back(*d.value.u8(0) ? "1" : "0");
    } else {
      return false;
    }
  }
  for (auto& text : texts) addText(tag, key, std::move(text));
  return true;
}

// An item kept as it is stored. One whose size field is 0 runs to the end of
// the list; kept, it gets its real size, so that the atoms a save writes
// after it do not end up inside it.
Bytes keptAtomBytes(ByteView payload, const AtomHeader& item) {
  Bytes raw = payload.sub(item.offset, item.size)->copy();
  if (item.headerSize == 8 && item.size <= UINT32_MAX && raw.size() >= 4 &&
      std::all_of(raw.begin(), raw.begin() + 4, [](std::uint8_t b) { return b == 0; })) {
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<std::uint8_t>(item.size >> (24 - 8 * i));
  }
  return raw;
}

}  // namespace

Result<GenericTag> readIlst(ByteView payload) {
  GenericTag tag(TagFormat::IlstAtom);
  auto items = mp4::childAtoms(payload, 0, payload.size());
  if (!items) return std::unexpected(items.error());
  for (const AtomHeader& item : *items) {
    auto children = mp4::childAtoms(payload, item);
    if (!children) return std::unexpected(children.error());
    const bool freeform = item.is(ilst::kFreeform);
    std::string identifier = nameText(item);
    // "----:mean:name" splits at the first colon behind "----:", so a mean
    // holding a colon would be written back as another mean and name: such
    // an item is kept as it stands.
    bool ambiguous = false;
    if (freeform) {
      auto id = freeformName(payload, *children);
      if (!id) return std::unexpected(id.error());
      ambiguous = id->mean.find(':') != std::string::npos;
      identifier = std::string(ilst::kFreeform) + ":" + id->mean + ":" + id->name;
    }
    bool converted = false;
    if (auto data = ambiguous ? std::nullopt : dataAtoms(payload, *children, freeform)) {
      ItemKey key = keyFor(TagFormat::IlstAtom, identifier);
      if (item.is(ilst::kCover)) {
        readCovers(tag, *data);
        converted = true;
      } else if (key.key == Key::TrackTotal) {
        converted = readPair(tag, *data, Key::TrackNumber, Key::TrackTotal);
      } else if (key.key == Key::DiscTotal) {
        converted = readPair(tag, *data, Key::DiscNumber, Key::DiscTotal);
      } else if (item.is(ilst::kGenreIndex)) {
        converted = readGenreIndex(tag, *data);
      } else {
        converted = readTexts(tag, key, *data, ilst::isFlagItem(identifier));
      }
    }
    if (!converted) tag.keptEntries.push_back({identifier, 0, keptAtomBytes(payload, item)});
  }
  return tag;
}

}  // namespace tw
