#include "metadata/core/utf8.h"

#include <cstdint>

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// What a lead byte starts: the sequence length (0 for a byte that starts
/// none) and the range its second byte must lie in, which rules out overlong
/// forms, surrogates and values above U+10FFFF (the table of well-formed
/// sequences in the Unicode standard, section 3.9).
struct Lead {
  std::size_t length;
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
};

Lead leadOf(std::uint8_t b) {
  if (b < 0x80) return {1};
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

struct Scan {
  std::size_t length;  // of the sequence, or of the ill-formed part one U+FFFD replaces
  bool wellFormed;
};

/// The sequence starting at bytes[at]: its length when it is well-formed,
/// else the length of its longest well-formed prefix (at least 1).
Scan scanSequence(ByteSpan bytes, std::size_t at) {
  const Lead lead = leadOf(bytes[at]);
  if (lead.length == 0) return {1, false};
  std::size_t good = 1;
  while (good < lead.length && at + good < bytes.size()) {
    const std::uint8_t c = bytes[at + good];
    const std::uint8_t low = good == 1 ? lead.secondLow : 0x80;
    const std::uint8_t high = good == 1 ? lead.secondHigh : 0xBF;
    if (c < low || c > high) break;
    ++good;
  }
  return {good, good == lead.length};
}

ByteSpan asBytes(std::string_view text) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

/// Decodes the character at `at`; U+FFFD for an ill-formed part. Returns the
/// bytes taken.
std::size_t decodeAt(std::string_view text, std::size_t at, char32_t& c) {
  const ByteSpan bytes = asBytes(text);
  const auto [n, wellFormed] = scanSequence(bytes, at);
  if (!wellFormed) {
    c = kReplacement;
    return n;
  }
  const std::uint8_t b = bytes[at];
  c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = c << 6 | (bytes[at + k] & 0x3F);
  return n;
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf8SequenceLength(ByteSpan bytes, std::size_t at) {
  if (at >= bytes.size()) return 0;
  const auto [n, wellFormed] = scanSequence(bytes, at);
  return wellFormed ? n : 0;
}

bool isValidUtf8(ByteSpan bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isValidUtf8(std::string_view text) { return isValidUtf8(asBytes(text)); }

std::string sanitizeUtf8(ByteSpan bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto [n, wellFormed] = scanSequence(bytes, i);
    if (wellFormed)
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    else
      appendUtf8(out, kReplacement);
    i += n;
  }
  return out;
}

std::string latin1ToUtf8(ByteSpan bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) appendUtf8(out, b);
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) { return latin1ToUtf8(asBytes(bytes)); }

std::optional<std::string> utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    const std::size_t n = decodeAt(text, at, c);
    // A U+FFFD met here is either a real one or ill-formed input: neither is Latin-1.
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
    at += n;
  }
  return out;
}

std::size_t utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view trimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    const std::size_t n = decodeAt(text, 0, c);
    if (!isUnicodeSpace(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the lead byte of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    if (decodeAt(text, start, c) != text.size() - start || !isUnicodeSpace(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace tw
