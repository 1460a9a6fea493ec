// Rendering a GenericTag as an item list.

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "metadata/core/byte_writer.h"
#include "metadata/core/decimal.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"
#include "metadata/tags/ilst/ilst.h"
#include "metadata/tags/ilst/ilst_codes.h"

namespace tw {

namespace {

constexpr std::uint64_t kMaxAtomSize = std::numeric_limits<std::uint32_t>::max();

// Builds one atom: its size is patched in when it is closed.
class AtomWriter {
 public:
  explicit AtomWriter(ByteWriter& out) : out_(out) {}
  void open(ByteSpan name) {
    starts_.push_back(out_.size());
    out_.u32be(0).bytes(name);
  }
  void open(std::string_view name) { open(ByteSpan(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())); }
  /// False when the atom is too large for a 32-bit size.
  bool close() {
    const std::size_t start = starts_.back();
    starts_.pop_back();
    const std::uint64_t size = out_.size() - start;
    if (size > kMaxAtomSize) return false;
    out_.patchU32be(start, static_cast<std::uint32_t>(size));
    return true;
  }
  bool data(std::uint32_t type, ByteSpan value) {
    open("data");
    out_.u32be(type).u32be(0).bytes(value);
    return close();
  }
  bool fullAtomText(std::string_view name, std::string_view text) {
    open(name);
    out_.u32be(0).text(text);
    return close();
  }

 private:
  ByteWriter& out_;
  std::vector<std::size_t> starts_;
};

ByteSpan textBytes(std::string_view text) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The name of an item atom, or of a freeform item: "----", mean, name.
struct ItemName {
  std::string atom;  // four Latin-1 bytes
  std::string mean;
  std::string name;
  bool freeform() const { return !mean.empty() || !name.empty(); }
  bool operator==(const ItemName&) const = default;
};

std::optional<ItemName> itemName(const std::string& identifier) {
  if (identifier.starts_with(ilst::kFreeform)) {
    // "----:mean:name"; the name may hold further colons.
    if (identifier.size() <= 5 || identifier[4] != ':') return std::nullopt;
    const auto colon = identifier.find(':', 5);
    if (colon == std::string::npos) return std::nullopt;
    return ItemName{std::string(ilst::kFreeform), identifier.substr(5, colon - 5), identifier.substr(colon + 1)};
  }
  auto latin1 = utf8ToLatin1(identifier);
  if (!latin1 || latin1->size() != 4) return std::nullopt;
  return ItemName{*latin1, {}, {}};
}

bool isPairKey(Key key) {
  return key == Key::TrackNumber || key == Key::TrackTotal || key == Key::DiscNumber || key == Key::DiscTotal;
}

// The first item of the key as a 16-bit number; a text that does not parse is dropped.
std::optional<std::uint16_t> pairPart(const GenericTag& tag, Key key) {
  auto it = std::find_if(tag.items.begin(), tag.items.end(), [&](const TagItem& i) { return i.key.key == key; });
  if (it == tag.items.end() || it->value.kind != ValueKind::Text) return std::nullopt;
  return parseDecimal<std::uint16_t>(it->value.text);
}

bool writePair(AtomWriter& atoms, std::string_view name, std::optional<std::uint16_t> number,
               std::optional<std::uint16_t> total) {
  if (!number && !total) return true;
  ByteWriter value;
  value.u16be(0).u16be(number.value_or(0)).u16be(total.value_or(0)).u16be(0);
  atoms.open(name);
  return atoms.data(ilst::kImplicit, value.view()) && atoms.close();
}

bool writeItem(AtomWriter& atoms, const ItemName& name, const std::vector<const TagItem*>& items) {
  atoms.open(textBytes(name.atom));
  if (name.freeform() && !(atoms.fullAtomText("mean", name.mean) && atoms.fullAtomText("name", name.name)))
    return false;
  const bool flag = !name.freeform() && ilst::isFlagItem(name.atom);
  for (const TagItem* item : items) {
    const std::string& text = item->value.text;
    const bool written = flag && (text == "0" || text == "1")
                             ? atoms.data(ilst::kSignedInteger, Bytes{static_cast<std::uint8_t>(text == "1")})
                             : atoms.data(ilst::kUtf8, textBytes(text));
    if (!written) return false;
  }
  return atoms.close();
}

}  // namespace

Result<Bytes> renderIlst(const GenericTag& tag) {
  if (tag.empty()) return Bytes{};
  // Every picture must have a covr data type before anything is built.
  std::vector<std::uint32_t> coverTypes;
  for (const TagPicture& picture : tag.pictures) {
    std::optional<std::uint32_t> type = ilst::kImplicit;  // a picture read without a known type
    if (picture.mimeType) type = ilst::coverDataType(*picture.mimeType);
    if (!type) return fail(ErrorKind::UnsupportedPicture, "Mp4: Attempted to write an unsupported picture format");
    coverTypes.push_back(*type);
  }

  ByteWriter out;
  AtomWriter atoms(out);
  bool fits = true;
  atoms.open("ilst");
  for (const KeptEntry& kept : tag.keptEntries) out.bytes(kept.data);

  // Text items, one atom per identifier holding a data atom per item, in
  // the order of each identifier's first item.
  std::vector<std::pair<ItemName, std::vector<const TagItem*>>> groups;
  for (const TagItem& item : tag.items) {
    if (isPairKey(item.key.key) || item.value.kind != ValueKind::Text) continue;
    auto identifier = identifierFor(item.key, TagFormat::IlstAtom, OtherKeys::OwnText);
    if (!identifier) continue;
    auto name = itemName(*identifier);
    if (!name) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *name; });
    if (group == groups.end()) group = groups.insert(groups.end(), {std::move(*name), {}});
    group->second.push_back(&item);
  }
  for (const auto& [name, items] : groups) fits = fits && writeItem(atoms, name, items);

  fits = fits && writePair(atoms, "trkn", pairPart(tag, Key::TrackNumber), pairPart(tag, Key::TrackTotal));
  fits = fits && writePair(atoms, "disk", pairPart(tag, Key::DiscNumber), pairPart(tag, Key::DiscTotal));

  if (!tag.pictures.empty()) {
    atoms.open(ilst::kCover);
    for (std::size_t i = 0; i < tag.pictures.size(); ++i)
      fits = fits && atoms.data(coverTypes[i], tag.pictures[i].data);
    fits = fits && atoms.close();
  }
  fits = fits && atoms.close();
  if (!fits) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return out.take();
}

}  // namespace tw
