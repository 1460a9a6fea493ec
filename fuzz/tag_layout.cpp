#include "fuzz/tag_layout.h"

#include <algorithm>
#include <string_view>

namespace tw::fuzz {

namespace {

constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kApeFooterSize = 32;
constexpr std::size_t kSyncWindow = 1024;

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

std::optional<std::pair<std::uint64_t, std::uint64_t>> apeExtent(ByteSpan in) {
  // An ID3v1 tag, when there is one, is the last thing in the file.
  const std::size_t trailer = endsWithId3v1(in) ? kId3v1Size : 0;
  if (in.size() < trailer + kApeFooterSize) return std::nullopt;
  const std::size_t footer = in.size() - trailer - kApeFooterSize;
  if (!at(in, footer, "APETAGEX")) return std::nullopt;
  const std::uint64_t size = le32(in, footer + 12);
  const bool header = (le32(in, footer + 20) & 0x80000000u) != 0;
  const std::uint64_t end = footer + kApeFooterSize;
  const std::uint64_t length = size + (header ? kApeFooterSize : 0);
  return std::pair(length > end ? 0 : end - length, end);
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
  const auto ape = apeExtent(in);
  const auto front = apeAfterLeadingBlock(in);
  // What the leading tag holds goes with it when a save replaces it.
  const std::uint64_t from = std::max<std::uint64_t>(1, leadingBlockEnd(in).value_or(0));
  for (std::uint64_t i = from; i < in.size(); ++i) {
    if (in[i] != 'I' && in[i] != 'A') continue;
    if (at(in, i, "ID3")) return true;
    if (!at(in, i, "APETAGEX")) continue;
    const bool expected = (ape && (i == ape->first || i + kApeFooterSize == ape->second)) ||
                          (front && (i == front->first || i + kApeFooterSize == front->second));
    if (!expected) return true;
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
