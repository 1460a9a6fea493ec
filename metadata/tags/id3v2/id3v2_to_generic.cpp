// Reading conversion: ID3v2.4 frames (older versions already renamed) into
// items, pictures and kept entries.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "metadata/keys/keys.h"
#include "metadata/tags/id3v1/id3v1.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_text.h"

namespace tw {

namespace {

// convertFrame looks these up before its general branch for IDs starting with T, so such a frame
// gives one item at most, not one per value.
constexpr std::array<std::string_view, 5> kTimestampFrames{"TDRC", "TDEN", "TDOR", "TDRL", "TDTG"};

ItemKey keyOf(std::string_view identifier) { return keyFor(TagFormat::Id3v2, identifier); }

void addItem(GenericTag& tag, ItemKey key, ItemValue value, std::array<char, 3> language = {'X', 'X', 'X'},
             std::string description = {}) {
  tag.items.push_back(TagItem{std::move(key), std::move(value), language, std::move(description)});
}

// Moves the ID and body out of the frame, so nothing may read the frame afterwards; the callers
// return straight after this call.
void keep(GenericTag& tag, Id3v2Frame& frame) {
  tag.keptEntries.push_back(KeptEntry{std::move(frame.id), frame.flags, frame.takeBody()});
}

// The text encoding byte and what follows it; nullopt for an unknown encoding.
struct EncodedContent {
  Id3v2TextDecoder decoder;
  ByteView rest;
};

// Gives nullopt for empty content as well as for an encoding byte above 3; the callers then leave
// without adding an item. The rest is a view, so the frame must outlive the result.
std::optional<EncodedContent> encodedContent(ByteView content) {
  auto first = content.u8(0);
  if (!first) return std::nullopt;
  auto encoding = id3v2EncodingFrom(*first);
  if (!encoding) return std::nullopt;
  return EncodedContent{Id3v2TextDecoder(*encoding), content.from(1)};
}

// "TRCK"/"TPOS": number and total, or the whole text as the total when a
// part that is there is blank (as in "3/" or "/12").
void readNumberPair(GenericTag& tag, const std::string& id, EncodedContent text) {
  const std::string decoded = text.decoder.decode(text.rest);
  const std::string_view whole = withoutTrailingNuls(decoded);
  // The explicit length 2 is needed because the first separator is a NUL, at which a plain literal
  // would end.
  constexpr std::string_view kSeparators("\0/", 2);
  // For "3/12" the cut is at 1, so the number is "3" and the total "12". A third part is ignored:
  // "3/12/5" also gives 12.
  const auto cut = whole.find_first_of(kSeparators);
  const std::string_view number = trimUnicodeSpace(whole.substr(0, cut));
  std::optional<std::string_view> total;
  if (cut != std::string_view::npos) {
    std::string_view after = whole.substr(cut + 1);
    total = trimUnicodeSpace(after.substr(0, after.find_first_of(kSeparators)));
  }
  if (number.empty() || (total && total->empty())) {
    addItem(tag, keyOf(id), ItemValue::ofText(std::string(whole)));
    return;
  }
  const bool track = id == "TRCK";
  addItem(tag, track ? Key::TrackNumber : Key::DiscNumber, ItemValue::ofText(std::string(number)));
  if (total) addItem(tag, track ? Key::TrackTotal : Key::DiscTotal, ItemValue::ofText(std::string(*total)));
}

// A genre reference: an ID3v1 genre index, or one of the two keywords.
std::string resolveGenre(std::string_view value) {
  // The plus sign is skipped only for the digit test, so "+17" means index 17 while other text
  // keeps its plus.
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // At most three digits keep the index within 999, so the sum cannot overflow; 192 and above are
  // returned as plain text.
  if (!digits.empty() && digits.size() <= 3 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int index = 0;
    for (char c : digits) index = index * 10 + (c - '0');
    if (index <= 191) return std::string(id3v1GenreList[static_cast<std::size_t>(index)]);
  }
  if (value == "RX") return "Remix";
  if (value == "CR") return "Cover";
  return std::string(value);
}

// "TCON": NUL-separated values; the last one may start with parenthesised
// references, as in "(17)(RX)Trance".
void readGenres(GenericTag& tag, EncodedContent text) {
  // The values below are views into this string, so it has to live until the last item is added.
  const std::string decoded = text.decoder.decode(text.rest);
  std::string_view rest = withoutTrailingNuls(decoded);
  std::vector<std::string_view> values;
  for (auto nul = rest.find('\0'); nul != std::string_view::npos; nul = rest.find('\0')) {
    values.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  while (!rest.empty() && rest.front() == '(') {
    auto close = rest.find(')');
    // An unclosed parenthesis is plain text: "(17)(Live" gives index 17 and then the value
    // "(Live".
    if (close == std::string_view::npos) break;
    values.push_back(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
  }
  // The text after the references; an empty content is one empty genre.
  if (!rest.empty() || values.empty()) values.push_back(rest);
  for (auto value : values) addItem(tag, Key::Genre, ItemValue::ofText(resolveGenre(value)));
}

void readTextValues(GenericTag& tag, const ItemKey& key, EncodedContent text) {
  for (auto& value : splitId3v2Values(text.decoder.decode(text.rest)))
    addItem(tag, key, ItemValue::ofText(std::move(value)));
}

// The URL of a link frame: Latin-1 up to a terminator.
std::string readUrl(ByteView bytes) {
  return Id3v2TextDecoder(Id3v2Encoding::Latin1).readTerminated(bytes).text;
}

bool keptByDescription(const std::string& description) {
  // Such a description could never come back as a TXXX/WXXX frame: empty,
  // or four characters, which the writer takes for a frame ID.
  return description.empty() || utf8Length(description) == 4;
}

// The description picks the item key and the remaining text gives the values. The same decoder
// reads both, so a byte order mark in front of the description also holds for values without their
// own.
void readUserText(GenericTag& tag, Id3v2Frame& frame) {
  auto text = encodedContent(frame.content());
  if (!text) return;
  auto description = text->decoder.readTerminated(text->rest);
  if (keptByDescription(description.text)) return keep(tag, frame);
  text->rest = description.rest;
  readTextValues(tag, keyOf(description.text), std::move(*text));
}

void readUserUrl(GenericTag& tag, Id3v2Frame& frame) {
  auto text = encodedContent(frame.content());
  if (!text) return;
  auto description = text->decoder.readTerminated(text->rest);
  if (keptByDescription(description.text)) return keep(tag, frame);
  // The encoding byte covers just the description; the URL is read as Latin-1 in each case.
  std::string url = readUrl(description.rest);
  if (!url.empty()) addItem(tag, keyOf(description.text), ItemValue::ofUrl(std::move(url)));
}

// "COMM" and "USLT": encoding, language, description, text.
void readCommentLike(GenericTag& tag, const Id3v2Frame& frame) {
  auto text = encodedContent(frame.content());
  if (!text || text->rest.size() < 3) return;
  std::array<char, 3> language{};
  for (std::size_t i = 0; i < 3; ++i) language[i] = static_cast<char>(*text->rest.u8(i));
  auto description = text->decoder.readTerminated(text->rest.from(3));
  auto values = splitId3v2Values(text->decoder.decode(description.rest));
  const ItemKey key = keyOf(frame.id);
  // The description goes to the first value alone: with two values the second item gets an empty
  // one, though both share the language.
  for (std::size_t i = 0; i < values.size(); ++i)
    addItem(tag, key, ItemValue::ofText(std::move(values[i])), language,
            i == 0 ? std::move(description.text) : std::string());
}

// "APIC": encoding, MIME type, picture type, description, image data.
void readPicture(GenericTag& tag, const Id3v2Frame& frame) {
  auto text = encodedContent(frame.content());
  if (!text) return;
  // The MIME type is Latin-1 whatever the encoding byte says, so it gets its own decoder and
  // leaves the byte order of the description's decoder alone.
  auto mime = Id3v2TextDecoder(Id3v2Encoding::Latin1).readTerminated(text->rest);
  auto pictureType = mime.rest.u8(0);
  if (!pictureType) return;
  auto description = text->decoder.readTerminated(mime.rest.from(1));
  TagPicture picture;
  picture.pictureType = *pictureType;
  if (!mime.text.empty()) picture.mimeType = PictureMimeType::fromText(mime.text);
  if (!description.text.empty()) picture.description = std::move(description.text);
  // An unterminated description takes all the bytes, which leaves a picture with empty data.
  picture.data = description.rest.copy();
  tag.pictures.push_back(std::move(picture));
}

void readTimestamp(GenericTag& tag, Id3v2Frame& frame) {
  ItemKey key = keyOf(frame.id);
  if (key.key == Key::Other) return keep(tag, frame);
  auto text = encodedContent(frame.content());
  if (!text) return;
  // The text as it stands, valid timestamp or not.
  auto values = splitId3v2Values(text->decoder.decode(text->rest));
  // Further values are dropped. Calling front() is valid because splitId3v2Values gives at least
  // one value, even for empty text.
  addItem(tag, std::move(key), ItemValue::ofText(std::move(values.front())));
}

// Picks the reader by frame ID. Exact IDs are tested before first letters, since TXXX, WXXX and
// the timestamp frames would otherwise match the T and W branches. The ID must not be empty,
// because front() is called on it.
void convertFrame(GenericTag& tag, Id3v2Frame& frame) {
  const std::string& id = frame.id;
  // Has to come first: the body of such a frame is not in a form the readers below can parse.
  if (frame.encrypted || frame.compressed) return keep(tag, frame);
  if (id == "TXXX") return readUserText(tag, frame);
  if (id == "WXXX") return readUserUrl(tag, frame);
  if (id == "COMM" || id == "USLT") return readCommentLike(tag, frame);
  if (id == "APIC") return readPicture(tag, frame);
  if (std::find(kTimestampFrames.begin(), kTimestampFrames.end(), id) != kTimestampFrames.end())
    return readTimestamp(tag, frame);
  if (id.front() == 'T') {
    auto text = encodedContent(frame.content());
    if (!text) return;
    if (id == "TRCK" || id == "TPOS") return readNumberPair(tag, id, std::move(*text));
    if (id == "TCON") return readGenres(tag, std::move(*text));
    return readTextValues(tag, keyOf(id), std::move(*text));
  }
  if (id.front() == 'W') {
    std::string url = readUrl(frame.content());
    if (!url.empty()) addItem(tag, keyOf(id), ItemValue::ofUrl(std::move(url)));
    return;
  }
  keep(tag, frame);
}

}  // namespace

// Takes the frames by value because the conversion moves IDs and bodies out of them. Items,
// pictures and kept entries each follow frame order.
GenericTag genericFromId3v2Frames(std::vector<Id3v2Frame> frames) {
  GenericTag tag(TagFormat::Id3v2);
  tag.items.reserve(frames.size());
  for (auto& frame : frames) convertFrame(tag, frame);
  return tag;
}

}  // namespace tw
