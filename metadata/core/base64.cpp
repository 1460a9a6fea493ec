#include "metadata/core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tw {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

/// A bit above the 24 of a group: set by every character outside the alphabet.
constexpr std::uint32_t kInvalidBit = 1u << 31;

/// The digit's value shifted to its place among the four of a group, or
/// `kInvalidBit`; one table per place, so a group is four loads and an OR.
constexpr std::array<std::uint32_t, 256> makePlaceTable(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c)
    table[c] = kDecode[c] == kInvalid ? kInvalidBit : std::uint32_t{kDecode[c]} << shift;
  return table;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaces{makePlaceTable(18), makePlaceTable(12),
                                                                  makePlaceTable(6), makePlaceTable(0)};

/// The two digits of every 12-bit value, so a group of three bytes is
/// written as two pairs.
constexpr std::array<std::array<char, 2>, 4096> makeDigitPairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 0x3F]};
  return pairs;
}

constexpr std::array<std::array<char, 2>, 4096> kDigitPairs = makeDigitPairs();

}  // namespace

std::string base64Encode(ByteSpan bytes) { return base64Encode({}, bytes); }

std::string base64Encode(std::string_view prefix, ByteSpan bytes) {
  const std::size_t groups = bytes.size() / 3;
  const std::size_t rest = bytes.size() - groups * 3;
  // Written through a pointer into text of its final size: a cover's text is
  // hundreds of kilobytes, and a check per character would be most of it.
  std::string out(prefix.size() + (groups + (rest > 0 ? 1 : 0)) * 4, '=');
  std::copy(prefix.begin(), prefix.end(), out.begin());
  char* to = out.data() + prefix.size();
  const std::uint8_t* in = bytes.data();
  for (std::size_t g = 0; g < groups; ++g, in += 3, to += 4) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(to, kDigitPairs[group >> 12].data(), 2);
    std::memcpy(to + 2, kDigitPairs[group & 0xFFF].data(), 2);
  }
  // One or two bytes left: two or three digits, then "=" to the group's end.
  if (rest > 0) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    to[0] = kAlphabet[group >> 18];
    to[1] = kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) to[2] = kAlphabet[(group >> 6) & 0x3F];
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  // Padding: at most two "=" at the very end, and only where they complete a
  // group of four.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view digits = text.substr(0, text.size() - padding);
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  if (digits.size() % 4 == 1) return std::nullopt;

  // Never more than three quarters of the text, which is in memory already.
  Bytes out(base64DecodedLength(digits.size()));
  const auto* in = reinterpret_cast<const std::uint8_t*>(digits.data());
  std::uint8_t* to = out.data();
  const std::size_t groups = digits.size() / 4;
  for (std::size_t g = 0; g < groups; ++g, in += 4, to += 3) {
    const std::uint32_t group = kPlaces[0][in[0]] | kPlaces[1][in[1]] | kPlaces[2][in[2]] | kPlaces[3][in[3]];
    if (group & kInvalidBit) return std::nullopt;
    to[0] = static_cast<std::uint8_t>(group >> 16);
    to[1] = static_cast<std::uint8_t>(group >> 8);
    to[2] = static_cast<std::uint8_t>(group);
  }
  // Two or three digits left: one or two bytes; the bits past them are dropped.
  const std::size_t rest = digits.size() % 4;
  if (rest > 0) {
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < rest; ++i) group |= kPlaces[i][in[i]];
    if (group & kInvalidBit) return std::nullopt;
    to[0] = static_cast<std::uint8_t>(group >> 16);
    if (rest == 3) to[1] = static_cast<std::uint8_t>(group >> 8);
  }
  return out;
}

bool isCanonicalBase64(std::string_view text) {
  // Whole groups of four digits decode one to one: only the last group can
  // be written another way.
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const std::string_view last = text.substr(text.size() - 4);
  auto bytes = base64Decode(last);
  return bytes && base64Encode(*bytes) == last;
}

}  // namespace tw
