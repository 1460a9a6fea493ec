// ID3v1 and ID3v1.1: converting the fixed 128-byte layout to and from a GenericTag.
//
//   0-2 "TAG" | 3-32 title | 33-62 artist | 63-92 album | 93-96 year |
//   97-126 comment (v1.0), or 97-124 comment, 125 zero, 126 track (v1.1) | 127 genre
//
// The text fields hold Latin-1 as other taggers write it; text that Latin-1
// cannot hold is written as UTF-8.

#include "metadata/tags/id3v1/id3v1.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "metadata/core/utf8.h"

namespace tw {

namespace {

constexpr std::size_t kTagSize = 128;

struct Field {
  std::size_t offset;
  std::size_t width;
};

constexpr Field kTitle{3, 30};
constexpr Field kArtist{33, 30};
constexpr Field kAlbum{63, 30};
constexpr Field kYear{93, 4};
constexpr Field kCommentV10{97, 30};
constexpr Field kCommentV11{97, 28};
constexpr std::size_t kTrackZero = 125;
constexpr std::size_t kTrack = 126;
constexpr std::size_t kGenre = 127;

// The field's text: up to the first NUL, trailing blanks dropped. Latin-1
// is what lame, TagLib and mutagen write, and it rarely forms valid UTF-8 by
// accident; so bytes that are valid UTF-8 (and not plain ASCII, where both
// agree) are taken as UTF-8, every other as Latin-1.
std::string fieldText(ByteView tag, Field field) {
  ByteSpan raw = tag.span().subspan(field.offset, field.width);
  auto nul = std::find(raw.begin(), raw.end(), std::uint8_t{0});
  std::string text(raw.begin(), nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return isValidUtf8(text) ? text : latin1ToUtf8(text);
}

void addItem(GenericTag& tag, Key key, std::string text) {
  if (!text.empty()) tag.items.push_back(TagItem::of(key, ItemValue::ofText(std::move(text))));
}

// A decimal number 0 to 255 with an optional leading "+", nothing else.
std::optional<std::uint8_t> parseByte(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The first bytes of `text` that fit `width`, no UTF-8 sequence split.
std::string_view cutUtf8(std::string_view text, std::size_t width) {
  std::size_t n = std::min(text.size(), width);
  if (n < text.size()) {
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  }
  return text.substr(0, n);
}

// The field's bytes: Latin-1 when every character of the text fits and the
// bytes read back as Latin-1 (they are not valid UTF-8 by accident, as
// "\u00C3\u00A9" would be), else UTF-8; cut to the field's width.
std::string fieldBytes(const std::string& text, std::size_t width) {
  if (auto latin1 = utf8ToLatin1(text)) {
    std::string cut(latin1->substr(0, width));
    if (!isValidUtf8(cut) || std::all_of(cut.begin(), cut.end(), [](char c) { return (c & 0x80) == 0; }))
      return cut;
  }
  return std::string(cutUtf8(text, width));
}

void putText(Bytes& out, Field field, const std::string* text) {
  if (!text) return;
  const std::string bytes = fieldBytes(*text, field.width);
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

std::uint8_t genreByte(const std::string* genre) {
  if (!genre) return 255;
  auto it = std::find(id3v1GenreList.begin(), id3v1GenreList.end(), *genre);
  if (it != id3v1GenreList.end()) return static_cast<std::uint8_t>(it - id3v1GenreList.begin());
  return parseByte(*genre).value_or(255);
}

}  // namespace

std::optional<GenericTag> parseId3v1(ByteView bytes) {
  if (bytes.size() < kTagSize || !bytes.startsWith(0, "TAG")) return std::nullopt;
  ByteView tagBytes = *bytes.sub(0, kTagSize);
  ByteSpan raw = tagBytes.span();

  // ID3v1.1 takes the last two comment bytes for a zero and the track number.
  bool v11 = raw[kTrackZero] == 0 && raw[kTrack] != 0;

  GenericTag tag(TagFormat::Id3v1);
  addItem(tag, Key::TrackTitle, fieldText(tagBytes, kTitle));
  addItem(tag, Key::TrackArtist, fieldText(tagBytes, kArtist));
  addItem(tag, Key::Album, fieldText(tagBytes, kAlbum));
  addItem(tag, Key::Year, fieldText(tagBytes, kYear));
  addItem(tag, Key::Comment, fieldText(tagBytes, v11 ? kCommentV11 : kCommentV10));
  if (v11) addItem(tag, Key::TrackNumber, std::to_string(raw[kTrack]));
  if (raw[kGenre] < id3v1GenreList.size()) addItem(tag, Key::Genre, std::string(id3v1GenreList[raw[kGenre]]));
  return tag;
}

Bytes renderId3v1(const GenericTag& tag) {
  Bytes out(kTagSize, 0);
  out[0] = 'T';
  out[1] = 'A';
  out[2] = 'G';
  putText(out, kTitle, firstTextOf(tag, Key::TrackTitle));
  putText(out, kArtist, firstTextOf(tag, Key::TrackArtist));
  putText(out, kAlbum, firstTextOf(tag, Key::Album));
  putText(out, kYear, firstTextOf(tag, Key::Year));
  putText(out, kCommentV11, firstTextOf(tag, Key::Comment));
  const std::string* track = firstTextOf(tag, Key::TrackNumber);
  out[kTrack] = track ? parseByte(*track).value_or(0) : 0;
  out[kGenre] = genreByte(firstTextOf(tag, Key::Genre));
  return out;
}

}  // namespace tw
