#include "fuzz/tag_layout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tw::fuzz {

namespace {

constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kApeFooterSize = 32;
constexpr std::size_t kSyncWindow = 1024;
constexpr std::uint64_t kLyricsTrailerSize = 15;
constexpr std::uint64_t kStreamHead = 3;
constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::uint32_t kApeIsHeader = 0x20000000u;

bool at(ByteSpan in, std::uint64_t offset, std::string_view text) {
  if (offset > in.size() || in.size() - offset < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (in[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
  return true;
}

std::uint32_t le32(ByteSpan in, std::size_t offset) {
  return static_cast<std::uint32_t>(in[offset]) | static_cast<std::uint32_t>(in[offset + 1]) << 8 |
         static_cast<std::uint32_t>(in[offset + 2]) << 16 | static_cast<std::uint32_t>(in[offset + 3]) << 24;
}

}  // namespace

std::optional<std::uint64_t> leadingBlockEnd(ByteSpan in) {
  if (in.size() < 10 || !at(in, 0, "ID3")) return std::nullopt;
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) size = size << 7 | (in[i] & 0x7F);
  return 10 + size;
}

bool endsWithId3v1(ByteSpan in) {
  // Not the "TAG" of a 131-byte APEv2 tag's own header: a file ending with an
  // APEv2 footer has no ID3v1 tag.
  return in.size() >= kId3v1Size && at(in, in.size() - kId3v1Size, "TAG") && !at(in, in.size() - 32, "APETAGEX");
}

namespace {

// The leading ID3v2 tag as the APEv2 locator measures it: its footer
// counted when all ten bytes are there and repeat the header.
std::uint64_t leadingTagLength(ByteSpan in) {
  const auto block = leadingBlockEnd(in);
  if (!block) return 0;
  const std::uint64_t end = *block;
  if ((in[5] & 0x10) && in[3] == 4 && end <= in.size() && in.size() - end >= 10 && at(in, end, "3DI") &&
      std::equal(in.begin() + 3, in.begin() + 10, in.begin() + static_cast<std::ptrdiff_t>(end) + 3))
    return end + 10;
  return end;
}

std::optional<std::uint64_t> lyricsBlockStart(ByteSpan in, std::uint64_t point) {
  if (point < kLyricsTrailerSize || !at(in, point - kLyricsTrailerSize + 6, "LYRICS200")) return std::nullopt;
  std::uint64_t size = 0;
  for (std::uint64_t i = point - kLyricsTrailerSize; i < point - kLyricsTrailerSize + 6; ++i) {
    if (in[i] < '0' || in[i] > '9') return std::nullopt;
    size = size * 10 + (in[i] - '0');
  }
  const std::uint64_t blockEnd = point - kLyricsTrailerSize;
  if (size > blockEnd || !at(in, blockEnd - size, "LYRICSBEGIN")) return std::nullopt;
  return blockEnd - size;
}

std::uint64_t apeEndPoint(ByteSpan in) {
  const std::uint64_t point = endsWithId3v1(in) ? in.size() - kId3v1Size : in.size();
  return lyricsBlockStart(in, point).value_or(point);
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> apeExtent(ByteSpan in) {
  const std::uint64_t end = apeEndPoint(in);
  if (end < kApeFooterSize) return std::nullopt;
  const std::size_t footer = static_cast<std::size_t>(end - kApeFooterSize);
  if (!at(in, footer, "APETAGEX")) return std::nullopt;
  const std::uint32_t flags = le32(in, footer + 20);
  if (flags & kApeIsHeader) return std::nullopt;  // a header where the footer should be: no tag
  const std::uint64_t size = le32(in, footer + 12);
  if (size < kApeFooterSize || size > end) return std::nullopt;  // refused: the file has no such tag
  std::uint64_t begin = end - size;
  // The header is taken along only where it really stands.
  if ((flags & kApeHasHeader) && begin >= kApeFooterSize && at(in, begin - kApeFooterSize, "APETAGEX"))
    begin -= kApeFooterSize;
  // A tag reaching back into the leading ID3v2 tag or into the stream's
  // first 3 bytes (its signature) is refused too.
  const std::uint64_t start = leadingTagLength(in);
  if (begin < start || (begin > start && begin < start + kStreamHead)) return std::nullopt;
  return std::pair(begin, end);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> apeAfterLeadingBlock(ByteSpan in) {
  const auto block = leadingBlockEnd(in);
  if (!block || *block > in.size() || in.size() - *block < kApeFooterSize || !at(in, *block, "APETAGEX"))
    return std::nullopt;
  const std::size_t header = static_cast<std::size_t>(*block);
  if (!(le32(in, header + 20) & 0x20000000u)) return std::nullopt;  // not flagged as a header
  return std::pair(*block, std::min<std::uint64_t>(in.size(), *block + kApeFooterSize + le32(in, header + 12)));
}

std::uint64_t trailingTagsStart(ByteSpan in) {
  if (auto ape = apeExtent(in)) return ape->first;
  return endsWithId3v1(in) ? in.size() - kId3v1Size : in.size();
}

bool hasStraySignatures(ByteSpan in) {
  // The tags' own bytes: what they hold goes with them when a save replaces
  // them (an ID3v2 signature in a cover, say).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tags;
  tags.emplace_back(0, std::max<std::uint64_t>(1, leadingBlockEnd(in).value_or(0)));
  if (const auto ape = apeExtent(in)) tags.push_back(*ape);
  if (const auto front = apeAfterLeadingBlock(in)) tags.push_back(*front);
  if (endsWithId3v1(in)) tags.emplace_back(in.size() - kId3v1Size, in.size());
  auto inTag = [&](std::uint64_t i) {
    return std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return i >= t.first && i < t.second; });
  };
  for (std::uint64_t i = 1; i < in.size(); ++i) {
    if (in[i] != 'I' && in[i] != 'A') continue;
    if ((at(in, i, "ID3") || at(in, i, "APETAGEX")) && !inTag(i)) return true;
  }
  return false;
}

std::optional<std::uint64_t> firstFrameSync(ByteSpan in) {
  const std::uint64_t from = leadingBlockEnd(in).value_or(0);
  for (std::uint64_t i = from; i + 1 < in.size() && i < from + kSyncWindow; ++i)
    if (in[i] == 0xFF && in[i + 1] >= 0xE0) return i;
  return std::nullopt;
}

}  // namespace tw::fuzz
