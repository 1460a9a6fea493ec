// The ID3v2 tag at the very start of a file (MPEG, AAC, and the containers
// that only remove it).

#include <algorithm>

#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

Result<std::optional<GenericTag>> readLeadingId3v2(Stream& source) {
  const std::uint64_t start = source.position();
  auto length = source.length();
  if (!length) return std::unexpected(length.error());
  if (*length < 10) return std::optional<GenericTag>();
  auto headerBytes = readAt(source, 0, 10);
  if (!headerBytes) return std::unexpected(headerBytes.error());
  auto header = parseId3v2Header(*headerBytes);
  if (!header) {
    if (auto s = source.seek(start); !s) return std::unexpected(s.error());
    return std::optional<GenericTag>();
  }
  // Only the tag's own bytes, never the audio behind it; a tag claiming more
  // than the file holds is read as far as the file goes.
  const std::uint64_t tagLength = std::min<std::uint64_t>(10 + std::uint64_t{header->size}, *length);
  auto tagBytes = readAt(source, 0, tagLength);
  if (!tagBytes) return std::unexpected(tagBytes.error());
  if (auto s = source.seek(start); !s) return std::unexpected(s.error());
  auto tag = readId3v2(*tagBytes);
  if (!tag) return std::unexpected(tag.error());
  return std::optional<GenericTag>(std::move(*tag));
}

void replaceLeadingId3v2(Bytes& file, ByteSpan newTag) {
  std::size_t oldLength = 0;
  if (auto header = parseId3v2Header(file))
    oldLength = static_cast<std::size_t>(std::min<std::uint64_t>(header->totalSize(), file.size()));
  if (oldLength == newTag.size()) {
    std::copy(newTag.begin(), newTag.end(), file.begin());
    return;
  }
  Bytes out;
  out.reserve(file.size() - oldLength + newTag.size());
  out.insert(out.end(), newTag.begin(), newTag.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(oldLength), file.end());
  file = std::move(out);
}

}  // namespace tw
