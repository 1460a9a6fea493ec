// The ID3v2 tag at the very start of a file (MPEG, AAC, and the containers
// that only remove it).

#include <algorithm>
#include <string_view>

#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::uint64_t kHeaderSize = 10;  // also the size of a footer
constexpr std::string_view kFooterSignature = "3DI";

}  // namespace

Result<std::optional<GenericTag>> readLeadingId3v2(Stream& source) {
  const std::uint64_t start = source.position();
  auto length = source.length();
  if (!length) return std::unexpected(length.error());
  if (*length < kHeaderSize) return std::optional<GenericTag>();
  auto headerBytes = readAt(source, 0, kHeaderSize);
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

namespace {

Result<std::uint64_t> tagLengthFromStart(Stream& source) {
  auto length = source.length();
  if (!length) return std::unexpected(length.error());
  if (*length < kHeaderSize) return 0;
  auto headerBytes = readAt(source, 0, kHeaderSize);
  if (!headerBytes) return std::unexpected(headerBytes.error());
  auto header = parseId3v2Header(*headerBytes);
  if (!header) return 0;
  const std::uint64_t end = kHeaderSize + std::uint64_t{header->size};
  // A footer counts only when all ten bytes are there and repeat the header
  // ("3DI" in place of "ID3"): a flag alone must never cost audio bytes.
  if (header->claimsFooter() && end <= *length && *length - end >= kHeaderSize) {
    auto footer = readAt(source, end, kHeaderSize);
    if (!footer) return std::unexpected(footer.error());
    const bool repeatsHeader = ByteView(*footer).startsWith(0, kFooterSignature) &&
                               std::equal(footer->begin() + 3, footer->end(), headerBytes->begin() + 3);
    if (repeatsHeader) return end + kHeaderSize;
  }
  return end;
}

}  // namespace

Result<std::uint64_t> leadingId3v2Length(Stream& source) {
  const std::uint64_t start = source.position();
  auto result = tagLengthFromStart(source);
  if (auto s = source.seek(start); !s && result) return std::unexpected(s.error());
  return result;
}

void replaceLeadingId3v2(Bytes& file, ByteSpan newTag) {
  // Reads over bytes in memory fail only past their end, which the length
  // rules out.
  ViewStream view(file);
  const auto oldLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(leadingId3v2Length(view).value_or(0), file.size()));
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
