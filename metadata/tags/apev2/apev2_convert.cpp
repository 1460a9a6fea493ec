#include "metadata/tags/apev2/apev2_convert.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "metadata/core/ascii.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/number_pair.h"
#include "metadata/tags/apev2/apev2_cover.h"
#include "metadata/tags/apev2/apev2_locate.h"

namespace tw {

namespace {

bool isNumberPairKey(Key key) {
  return key == Key::TrackNumber || key == Key::TrackTotal || key == Key::DiscNumber || key == Key::DiscTotal;
}

ApeItem textItem(std::string key, std::uint32_t flags, const std::string& text) {
  return ApeItem{std::move(key), flags, Bytes(text.begin(), text.end())};
}

const TagPicture* firstFrontCover(const GenericTag& tag) {
  for (const auto& picture : tag.pictures)
    if (picture.pictureType == kApeFrontCoverType) return &picture;
  return nullptr;
}

// The front-cover item for a picture: the item read from the file when it
// still holds these image bytes (so its key and file name stay as they were),
// else one under our own file name.
ApeItem coverItem(const GenericTag& tag, const TagPicture& cover) {
  for (const auto& kept : tag.keptEntries)
    if (isApeFrontCoverKey(kept.id) && apeCoverHolds(kept.data, cover.data))
      return ApeItem{kept.id, kApeTypeBinary, kept.data};
  return ApeItem{std::string(kApeFrontCoverKey), kApeTypeBinary, apeCoverValue(cover)};
}

}  // namespace

GenericTag genericFromApe(const std::vector<ApeItem>& items) {
  std::vector<ApeItemView> views;
  views.reserve(items.size());
  for (const ApeItem& item : items) views.push_back(ApeItemView{item.key, item.flags, ByteView(item.value)});
  return genericFromApe(views);
}

GenericTag genericFromApe(std::span<const ApeItemView> items, bool keepCoverItem) {
  GenericTag tag(TagFormat::ApeTag);
  for (const ApeItemView& raw : items) {
    ItemKey key = keyFor(TagFormat::ApeTag, raw.key);
    std::uint32_t type = apeItemType(raw.flags);
    if (type == 1) {
      // The front cover becomes a picture; the item as read is kept beside it,
      // so a save that leaves the picture alone writes the item back as it was.
      if (isApeFrontCoverKey(raw.key) && tag.pictures.empty()) {
        if (auto picture = pictureFromApeCover(raw.value.span())) {
          tag.pictures.push_back(std::move(*picture));
          if (keepCoverItem) tag.keptEntries.push_back(KeptEntry{raw.key, 0, raw.value.copy()});
          continue;
        }
      }
      // Other binary items, "Cover Art (Back)" and the like, stay items.
      tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofBytes(raw.value.copy())));
      continue;
    }
    if (type == 2) {
      const ByteSpan url = raw.value.span();
      tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofUrl(std::string(url.begin(), url.end()))));
      continue;
    }
    for (std::string& text : apeTextValues(raw.value.span())) {
      // "Track" and "Disc" read as their total key; "3/12" holds both halves.
      if (key.key == Key::TrackTotal || key.key == Key::DiscTotal) {
        Key number = key.key == Key::TrackTotal ? Key::TrackNumber : Key::DiscNumber;
        auto slash = text.find('/');
        tag.items.push_back(TagItem::of(number, ItemValue::ofText(text.substr(0, slash))));
        if (slash != std::string::npos)
          tag.items.push_back(TagItem::of(key, ItemValue::ofText(text.substr(slash + 1))));
        continue;
      }
      tag.items.push_back(TagItem::of(key, ItemValue::ofText(std::move(text))));
    }
  }
  return tag;
}

std::vector<std::string> apeTextValues(ByteSpan value) {
  std::vector<std::string> values;
  auto begin = value.begin();
  for (;;) {
    auto nul = std::find(begin, value.end(), std::uint8_t{0});
    if (nul != begin) values.emplace_back(begin, nul);
    if (nul == value.end()) break;
    begin = nul + 1;
  }
  if (values.empty()) values.emplace_back();
  return values;
}

bool apeItemsReadTheSame(const ApeItem& a, const ApeItem& b) {
  if (!equalsIgnoringAsciiCase(a.key, b.key) || apeItemType(a.flags) != apeItemType(b.flags)) return false;
  if (apeItemType(a.flags) == 0) return apeTextValues(a.value) == apeTextValues(b.value);
  return a.value == b.value;
}

std::vector<ApeItem> apeFromGeneric(const GenericTag& tag) {
  const TagPicture* cover = firstFrontCover(tag);
  std::vector<ApeItem> out;
  // Where the item of each key's first text went.
  std::map<std::pair<Key, std::string>, std::size_t> textItemOf;
  for (const auto& item : tag.items) {
    if (isNumberPairKey(item.key.key)) continue;
    // The picture takes the front-cover key; an item of that key gives way.
    if (cover && item.key.key == Key::Other && isApeFrontCoverKey(item.key.identifier)) continue;
    auto key = identifierFor(item.key, TagFormat::ApeTag, OtherKeys::OwnText);
    // A key no reader would accept is not written.
    if (!key || !checkApeKey(*key)) continue;
    switch (item.value.kind) {
      case ValueKind::Text: {
        // APEv2 keys are unique: every text of the key goes into the item of
        // its first one, each after a zero byte.
        auto [first, isNew] = textItemOf.try_emplace(std::pair(item.key.key, item.key.key == Key::Other ? item.key.identifier : std::string()), out.size());
        if (!isNew) {
          Bytes& value = out[first->second].value;
          value.push_back(0);
          value.insert(value.end(), item.value.text.begin(), item.value.text.end());
          break;
        }
        out.push_back(textItem(std::move(*key), kApeTypeText, item.value.text));
        break;
      }
      case ValueKind::Url:
        out.push_back(textItem(std::move(*key), kApeTypeLocator, item.value.text));
        break;
      case ValueKind::Bytes:
        out.push_back(ApeItem{std::move(*key), kApeTypeBinary, item.value.bytes});
        break;
    }
  }
  if (auto track = numberPair(tag, Key::TrackNumber, Key::TrackTotal))
    out.push_back(textItem("Track", kApeTypeText, *track));
  if (auto disc = numberPair(tag, Key::DiscNumber, Key::DiscTotal))
    out.push_back(textItem("Disc", kApeTypeText, *disc));
  // One front cover at most: APEv2 keys are unique. Pictures of other types
  // are not stored.
  if (cover) out.push_back(coverItem(tag, *cover));
  return out;
}

Result<Bytes> renderApeTag(const std::vector<ApeItem>& items, bool readOnly) {
  if (items.empty()) return Bytes{};
  ByteWriter body;
  for (const auto& item : items)
    if (auto ok = appendApeItem(body, item.key, item.flags, item.value); !ok) return std::unexpected(ok.error());
  // The size field counts the items and the footer.
  if (body.size() > std::numeric_limits<std::uint32_t>::max() - kApeHeaderSize) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  if (items.size() > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  auto size = static_cast<std::uint32_t>(body.size() + kApeHeaderSize);
  auto count = static_cast<std::uint32_t>(items.size());
  std::uint32_t readOnlyBit = readOnly ? kApeReadOnly : 0;

  ByteWriter out(body.size() + 2 * kApeHeaderSize);
  auto headerOrFooter = [&](std::uint32_t flags) {
    out.text("APETAGEX").u32le(kApeVersion).u32le(size).u32le(count).u32le(flags | readOnlyBit).zeros(8);
  };
  headerOrFooter(kApeHeaderFlags);
  out.bytes(body.view());
  headerOrFooter(kApeFooterFlags);
  return out.take();
}

}  // namespace tw
