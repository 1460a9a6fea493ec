#include "metadata/tags/id3v2/id3v2_header.h"

#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

std::optional<Id3v2Header> parseId3v2Header(ByteView bytes) {
  if (!bytes.startsWith(0, "ID3") || !bytes.has(0, 10)) return std::nullopt;
  Id3v2Header header;
  header.major = *bytes.u8(3);
  header.minor = *bytes.u8(4);
  header.flags = *bytes.u8(5);
  // Four 7-bit groups. A group with its high bit set is read as its low
  // seven bits, as file-type recognition reads it: the reader, the writer
  // and recognition must agree on where the tag ends and the audio begins.
  for (std::size_t i = 6; i < 10; ++i) header.size = header.size << 7 | (*bytes.u8(i) & 0x7F);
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
