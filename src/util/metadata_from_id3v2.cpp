// ID3v2 frames as properties. Text frames go by frame ID; user frames (TXXX,
// WXXX), comments and lyrics by description; the MusicBrainz track ID is the
// UFID frame of musicbrainz.org; the roles of TIPL and the instruments of
// TMCL are keys of their own.
#include <algorithm>

#include "metadata/core/ascii.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/property_keys.h"
#include "metadata/tags/id3v2/id3v2_text.h"
#include "src/util/metadata_from_tag.h"

namespace tw {

namespace {

constexpr std::string_view kMusicBrainzOwner = "http://musicbrainz.org";
// ID3v2.4 frame format flags: compression, encryption, unsynchronisation.
constexpr std::uint16_t kUnreadableFrameFlags = 0x0008 | 0x0004 | 0x0002;

/// COMMENT and LYRICS: the plain key for an empty description or one equal
/// to the key, else "KEY:DESCRIPTION".
std::string describedKey(std::string_view key, std::string_view description) {
  if (description.empty() || equalsIgnoringAsciiCase(description, key)) return std::string(key);
  return std::string(key) + ":" + asciiUpper(description);
}

std::string userTextKey(std::string_view description) {
  if (const PropertyKeyRow* row = propertyRowOfId3v2("TXXX:" + std::string(description))) return std::string(row->key);
  return asciiUpper(description);
}

std::string userUrlKey(std::string_view description) {
  return description.empty() ? std::string("URL") : "URL:" + asciiUpper(description);
}

/// A frame that no row names shows under its frame ID when it is a text or
/// URL frame, as its values are text; any other frame is no property.
std::optional<std::string> frameKey(std::string_view id) {
  if (const PropertyKeyRow* row = propertyRowOfId3v2(id)) return std::string(row->key);
  if (id == "TRCK") return "TRACKNUMBER";
  if (id == "TPOS") return "DISCNUMBER";
  if (!id.empty() && (id.front() == 'T' || id.front() == 'W')) return std::string(id);
  return std::nullopt;
}

/// A kept user frame's description and what follows it.
struct UserFrame {
  std::string description;
  std::string value;
};

std::optional<UserFrame> userFrame(const Bytes& body, bool url) {
  const ByteView view(body);
  auto first = view.u8(0);
  if (!first) return std::nullopt;
  auto encoding = id3v2EncodingFrom(*first);
  if (!encoding) return std::nullopt;
  Id3v2TextDecoder decoder(*encoding);
  auto description = decoder.readTerminated(view.from(1));
  std::string value = url ? Id3v2TextDecoder(Id3v2Encoding::Latin1).readTerminated(description.rest).text
                          : decoder.decode(description.rest);
  return UserFrame{std::move(description.text), std::move(value)};
}

}  // namespace

std::optional<std::string> involvedRoleKey(std::string_view role) {
  for (const PropertyKeyRow& row : propertyKeyRows())
    if (row.id3v2.starts_with("TIPL:") && row.id3v2.substr(5) == role) return std::string(row.key);
  return std::nullopt;
}

std::optional<ItemProperty> id3v2ItemProperty(const TagItem& item) {
  const ItemValue& value = item.value;
  if (value.kind == ValueKind::Bytes) return std::nullopt;
  if (item.key.key == Key::Comment) return ItemProperty{describedKey("COMMENT", item.description), {value.text}};
  auto identifier = identifierFor(item.key, TagFormat::Id3v2, OtherKeys::OwnText);
  if (!identifier) return std::nullopt;
  if (utf8Length(*identifier) != 4) {
    if (value.kind == ValueKind::Url) return ItemProperty{userUrlKey(*identifier), {value.text}};
    return ItemProperty{userTextKey(*identifier), {value.text}};
  }
  if (*identifier == "USLT") return ItemProperty{describedKey("LYRICS", item.description), {value.text}};
  if (*identifier == "COMM") return ItemProperty{describedKey("COMMENT", item.description), {value.text}};
  auto key = frameKey(*identifier);
  if (!key) return std::nullopt;
  // WFED holds text behind an encoding byte, which a URL read keeps.
  if (*identifier == "WFED" && !value.text.empty() && value.text.front() <= '\x03')
    return ItemProperty{std::move(*key), {value.text.substr(1)}};
  return ItemProperty{std::move(*key), {value.text}};
}

std::optional<ItemProperty> id3v2KeptProperty(const KeptEntry& kept) {
  // A frame kept compressed, encrypted or unsynchronised is no text to read.
  if (kept.flags & kUnreadableFrameFlags) return std::nullopt;
  if (kept.id == "PCST") return ItemProperty{"PODCAST", {}};
  if (kept.id == "TXXX" || kept.id == "WXXX") {
    const bool url = kept.id == "WXXX";
    auto frame = userFrame(kept.data, url);
    if (!frame) return std::nullopt;
    if (url) return ItemProperty{userUrlKey(frame->description), {std::move(frame->value)}};
    return ItemProperty{userTextKey(frame->description), splitId3v2Values(frame->value)};
  }
  if (kept.id == "COMM" || kept.id == "USLT") {
    // Encoding, language, description, text.
    const ByteView view(kept.data);
    auto first = view.u8(0);
    auto encoding = first ? id3v2EncodingFrom(*first) : std::nullopt;
    if (!encoding || !view.has(1, 3)) return std::nullopt;
    Id3v2TextDecoder decoder(*encoding);
    auto description = decoder.readTerminated(view.from(4));
    return ItemProperty{describedKey(kept.id == "COMM" ? "COMMENT" : "LYRICS", description.text),
                        splitId3v2Values(decoder.decode(description.rest))};
  }
  if (kept.id == "UFID") {
    const ByteView view(kept.data);
    auto owner = Id3v2TextDecoder(Id3v2Encoding::Latin1).readTerminated(view);
    if (owner.text != kMusicBrainzOwner) return std::nullopt;
    return ItemProperty{"MUSICBRAINZ_TRACKID", {sanitizeUtf8(owner.rest.span())}};
  }
  // Text frames the conversion keeps as they are (the timestamps it does not
  // name, GRP1, MVNM, MVIN).
  if (const PropertyKeyRow* row = propertyRowOfId3v2(kept.id)) {
    const ByteView view(kept.data);
    auto first = view.u8(0);
    if (!first) return std::nullopt;
    auto encoding = id3v2EncodingFrom(*first);
    if (!encoding) return std::nullopt;
    return ItemProperty{std::string(row->key), splitId3v2Values(Id3v2TextDecoder(*encoding).decode(view.from(1)))};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> id3v2PeoplePairs(const GenericTag& tag, std::string_view frameId) {
  // The reader splits the frame's NUL-separated list into items: role, name,
  // role, name... A list a write made is a kept frame.
  std::vector<std::string> texts;
  for (const TagItem& item : tag.items)
    if (item.key.key == Key::Other && item.key.identifier == frameId && item.value.kind == ValueKind::Text)
      texts.push_back(item.value.text);
  for (const KeptEntry& kept : tag.keptEntries) {
    if (kept.id != frameId || (kept.flags & kUnreadableFrameFlags)) continue;
    const ByteView view(kept.data);
    auto first = view.u8(0);
    auto encoding = first ? id3v2EncodingFrom(*first) : std::nullopt;
    if (!encoding) continue;
    for (auto& text : splitId3v2Values(Id3v2TextDecoder(*encoding).decode(view.from(1))))
      texts.push_back(std::move(text));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
    pairs.emplace_back(std::move(texts[i]), std::move(texts[i + 1]));
  return pairs;
}

}  // namespace tw
