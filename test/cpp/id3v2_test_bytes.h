#pragma once
// Builders for hand-made ID3v2 tags and a readable form of what was read.

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "metadata/tag_model.h"

namespace tw::id3v2_test {

inline Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes synchsafe(std::uint32_t v) {
  return {static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
          static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

inline Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

/// A version 2.4 frame: ID, synchsafe size, status 0, format flags, body.
inline Bytes frame24(std::string_view id, const Bytes& body, std::uint8_t format = 0) {
  return cat({raw(id), synchsafe(static_cast<std::uint32_t>(body.size())), {0, format}, body});
}
/// A version 2.3 frame: ID, 32-bit size, status 0, format flags, body.
inline Bytes frame23(std::string_view id, const Bytes& body, std::uint8_t format = 0) {
  return cat({raw(id), be32(static_cast<std::uint32_t>(body.size())), {0, format}, body});
}
/// A version 2.2 frame: three-character ID, 24-bit size, body.
inline Bytes frame22(std::string_view id, const Bytes& body) {
  auto n = static_cast<std::uint32_t>(body.size());
  return cat({raw(id), {static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                        static_cast<std::uint8_t>(n)}, body});
}

/// A whole tag; the size field says `body.size()` unless `declared` is given.
inline Bytes tagOf(std::uint8_t major, std::uint8_t flags, const Bytes& body, long declared = -1) {
  auto size = static_cast<std::uint32_t>(declared < 0 ? static_cast<long>(body.size()) : declared);
  return cat({raw("ID3"), {major, 0, flags}, synchsafe(size), body});
}

/// A text frame body: encoding byte then the bytes as given.
inline Bytes text(std::uint8_t encoding, std::string_view bytes) {
  return cat({{encoding}, raw(bytes)});
}

inline Bytes zlibCompress(const Bytes& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  compress(out.data(), &n, data.data(), static_cast<uLong>(data.size()));
  out.resize(n);
  return out;
}

inline std::string keyName(const ItemKey& key) {
  switch (key.key) {
    case Key::TrackTitle: return "TrackTitle";
    case Key::TrackArtist: return "TrackArtist";
    case Key::TrackArtists: return "TrackArtists";
    case Key::Album: return "Album";
    case Key::AlbumArtist: return "AlbumArtist";
    case Key::Year: return "Year";
    case Key::RecordingDate: return "RecordingDate";
    case Key::Genre: return "Genre";
    case Key::TrackNumber: return "TrackNumber";
    case Key::TrackTotal: return "TrackTotal";
    case Key::DiscNumber: return "DiscNumber";
    case Key::DiscTotal: return "DiscTotal";
    case Key::Comment: return "Comment";
    case Key::Encoder: return "Encoder";
    case Key::Other: return "Other(" + key.identifier + ")";
  }
  return "?";
}

/// Each item as "Key=text", "Key=<url>text" or "Key=<N bytes>".
inline std::vector<std::string> itemsOf(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const auto& item : tag.items) {
    std::string v = item.value.kind == ValueKind::Text  ? item.value.text
                    : item.value.kind == ValueKind::Url ? "<url>" + item.value.text
                                                        : "<" + std::to_string(item.value.bytes.size()) + " bytes>";
    out.push_back(keyName(item.key) + "=" + v);
  }
  return out;
}

}  // namespace tw::id3v2_test
