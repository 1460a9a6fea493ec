#include "metadata/core/base64.h"

#include <array>
#include <cstdint>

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

}  // namespace

std::string base64Encode(ByteSpan bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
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

}  // namespace tw
