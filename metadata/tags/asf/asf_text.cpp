/*
 * Converts between UTF-16LE bytes and UTF-8 one code point at a time; malformed input becomes
 * U+FFFD, so neither direction reports a failure.
 */
#include "metadata/tags/asf/asf_text.h"

#include "metadata/core/utf8.h"

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendUnit(Bytes& out, char32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

/// The scalar value of the well-formed UTF-8 sequence of `length` bytes at `at`.
char32_t decodeSequence(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  if (length == 1) return byte(0);
  // The shift strips the length marker from the lead byte: for a three-byte sequence, 0xFF >> 4
  // keeps the low four bits.
  char32_t c = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = c << 6 | (byte(i) & 0x3F);
  return c;
}

}  // namespace

std::string asfTextToUtf8(ByteView bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t unit = *bytes.u16le(2 * i);
    // Returns before the odd-byte check below, so a stray byte after the terminator adds no
    // U+FFFD.
    if (unit == 0) return out;
    if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(*bytes.u16le(2 * i + 2))) {
      const char32_t low = *bytes.u16le(2 * i + 2);
      // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  if (bytes.size() % 2 != 0) appendUtf8(out, kReplacement);
  return out;
}

Bytes utf8ToAsfText(std::string_view text) {
  Bytes out;
  // Enough for any input: one to three UTF-8 bytes give one unit, four give a surrogate pair, and
  // the terminator takes the last two bytes.
  out.reserve(2 * text.size() + 2);
  const ByteSpan span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(span, at);
    const char32_t c = length == 0 ? kReplacement : decodeSequence(text, at, length);
    // An ill-formed byte is skipped alone, so the loop still advances and decoding resumes at the
    // next byte.
    at += length == 0 ? 1 : length;
    if (c >= 0x10000) {
      appendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
      appendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      appendUnit(out, c);
    }
  }
  appendUnit(out, 0);
  return out;
}

}  // namespace tw
