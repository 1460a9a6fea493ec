// ID3v1 and ID3v1.1: converting the fixed 128-byte layout to and from a GenericTag.
//
//   0-2 "TAG" | 3-32 title | 33-62 artist | 63-92 album | 93-96 year |
//   97-126 comment (v1.0), or 97-124 comment, 125 zero, 126 track (v1.1) | 127 genre

#include "metadata/tags/id3v1/id3v1.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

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

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | b >> 6));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The field's text: up to the first NUL, trailing blanks dropped. We write
// UTF-8; older writers used Latin-1 (or a local code page), which rarely forms
// valid UTF-8 by accident, so bytes that do not are taken as Latin-1.
std::string fieldText(ByteView tag, Field field) {
  ByteSpan raw = tag.span().subspan(field.offset, field.width);
  auto nul = std::find(raw.begin(), raw.end(), std::uint8_t{0});
  std::string text(raw.begin(), nul);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return isValidUtf8(text) ? text : latin1ToUtf8(text);
}

void addItem(GenericTag& tag, Key key, std::string text) {
  if (text.empty()) return;
  TagItem item;
  item.key = key;
  item.value = ItemValue::ofText(std::move(text));
  tag.items.push_back(std::move(item));
}

// The first Text item of the key, if any.
const std::string* firstText(const GenericTag& tag, Key key) {
  for (const auto& item : tag.items)
    if (item.key.key == key && item.value.kind == ValueKind::Text) return &item.value.text;
  return nullptr;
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

// Copies the text's bytes into the field, cut so that no UTF-8 sequence is split.
void putText(Bytes& out, Field field, const std::string* text) {
  if (!text) return;
  std::size_t n = std::min(text->size(), field.width);
  if (n < text->size()) {
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<std::uint8_t>((*text)[n]) & 0xC0) == 0x80) --n;
  }
  std::copy_n(text->begin(), n, out.begin() + static_cast<std::ptrdiff_t>(field.offset));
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
  putText(out, kTitle, firstText(tag, Key::TrackTitle));
  putText(out, kArtist, firstText(tag, Key::TrackArtist));
  putText(out, kAlbum, firstText(tag, Key::Album));
  putText(out, kYear, firstText(tag, Key::Year));
  putText(out, kCommentV11, firstText(tag, Key::Comment));
  const std::string* track = firstText(tag, Key::TrackNumber);
  out[kTrack] = track ? parseByte(*track).value_or(0) : 0;
  out[kGenre] = genreByte(firstText(tag, Key::Genre));
  return out;
}

}  // namespace tw
