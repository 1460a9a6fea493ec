#include "src/util/text_pieces.h"

#include <array>

namespace tw {

bool isUnicodeWhiteSpace(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  static constexpr std::array<char32_t, 9> kSingles{0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t s : kSingles)
    if (c == s) return true;
  return false;
}

namespace {

/// One character of a UTF-8 text: its code point and its length in bytes.
/// A malformed sequence is one byte long and decodes to U+FFFD, which is no
/// white space, so trimming stops there.
struct Char {
  char32_t code;
  std::size_t length;
};

Char decodeAt(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  // The lead byte gives the length and the top bits of the code point.
  std::size_t n = 0;
  if ((lead & 0xE0) == 0xC0)
    n = 2;
  else if ((lead & 0xF0) == 0xE0)
    n = 3;
  else if ((lead & 0xF8) == 0xF0)
    n = 4;
  if (n == 0) return {0xFFFD, 1};
  char32_t code = lead & (0x7F >> n);
  if (s.size() - at < n) return {0xFFFD, 1};
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, n};
}

}  // namespace

std::string_view trimLeadingWhiteSpace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    Char c = decodeAt(text, at);
    if (!isUnicodeWhiteSpace(c.code)) break;
    at += c.length;
  }
  return text.substr(at);
}

std::string_view trimWhiteSpace(std::string_view text) {
  text = trimLeadingWhiteSpace(text);
  // Walk forward, remembering where the last character that is not white
  // space ends; that is where the trimmed text ends.
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    Char c = decodeAt(text, at);
    at += c.length;
    if (!isUnicodeWhiteSpace(c.code)) end = at;
  }
  return text.substr(0, end);
}

std::vector<std::string> splitCommaList(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    std::size_t comma = text.find(',');
    pieces.emplace_back(trimWhiteSpace(text.substr(0, comma)));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tw
