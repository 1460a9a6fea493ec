#include "metadata/tags/id3v2/id3v2_header.h"

#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

std::optional<Id3v2Header> parseId3v2Header(ByteView bytes) {
  // "ID3", two version bytes below 0xFF, flags, four bytes below 0x80.
  if (!bytes.startsWith(0, "ID3") || !bytes.has(0, 10)) return std::nullopt;
  auto major = *bytes.u8(3), minor = *bytes.u8(4);
  if (major == 0xFF || minor == 0xFF) return std::nullopt;
  auto size = bytes.synchsafe32(6);
  if (!size) return std::nullopt;
  Id3v2Header header;
  header.major = major;
  header.minor = minor;
  header.flags = *bytes.u8(5);
  header.size = *size;
  return header;
}

Bytes removeUnsynchronisation(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size());
  const auto* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(p[i]);
    if (p[i] == 0xFF && i + 1 < bytes.size() && p[i + 1] == 0x00) ++i;
  }
  return out;
}

}  // namespace tw
