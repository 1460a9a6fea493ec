/*
 * Turns the text bytes of a frame into UTF-8 and cuts them into single values. A caller checks the
 * encoding byte first, builds one decoder from it and hands it the frame's strings in stored
 * order, since the decoder carries the UTF-16 byte order from one string to the next. The NUL
 * helpers work on the decoded text, where a NUL is one byte whatever the source encoding was.
 */
#include "metadata/tags/id3v2/id3v2_text.h"

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::optional<Id3v2Encoding> id3v2EncodingFrom(std::uint8_t byte) {
  if (byte > 3) return std::nullopt;
  return static_cast<Id3v2Encoding>(byte);
}

std::string Id3v2TextDecoder::decode(ByteView bytes) {
  switch (encoding_) {
    case Id3v2Encoding::Latin1: return latin1ToUtf8(bytes.span());
    case Id3v2Encoding::Utf8: return sanitizeUtf8(bytes.span());
    case Id3v2Encoding::Utf16:
    case Id3v2Encoding::Utf16Be: return decodeUtf16(bytes);
  }
  return {};
}

std::string Id3v2TextDecoder::decodeUtf16(ByteView bytes) {
  if (encoding_ == Id3v2Encoding::Utf16Be) littleEndian_ = false;
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;  // an odd last byte is no character
  auto unit = [&](std::size_t i) {
    std::uint8_t a = bytes.data()[2 * i], b = bytes.data()[2 * i + 1];
    return static_cast<char16_t>(littleEndian_ ? (b << 8 | a) : (a << 8 | b));
  };
  bool stringStart = true;
  for (std::size_t i = 0; i < units; ++i) {
    // A mark is looked for after each NUL too, so every value of a list may bring its own.
    // Anywhere else it decodes as the character U+FEFF.
    if (stringStart && encoding_ == Id3v2Encoding::Utf16) {
      std::uint8_t a = bytes.data()[2 * i], b = bytes.data()[2 * i + 1];
      if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
        littleEndian_ = a == 0xFF;
        stringStart = false;
        continue;
      }
    }
    char16_t u = unit(i);
    stringStart = u == 0;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units) {
        char16_t low = unit(i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
          ++i;
          continue;
        }
      }
      appendUtf8(out, kReplacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

TerminatedText Id3v2TextDecoder::readTerminated(ByteView bytes) {
  const bool wide = encoding_ == Id3v2Encoding::Utf16 || encoding_ == Id3v2Encoding::Utf16Be;
  const std::size_t step = wide ? 2 : 1;
  // Moving by whole code units keeps the inner zeros of 41 00 00 01 from passing as a UTF-16
  // terminator.
  for (std::size_t at = 0; at + step <= bytes.size(); at += step) {
    if (bytes.data()[at] == 0 && (!wide || bytes.data()[at + 1] == 0)) {
      auto text = decode(*bytes.sub(0, at));
      return {std::move(text), bytes.from(at + step)};
    }
  }
  return {decode(bytes), ByteView()};
}

std::string_view withoutTrailingNuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

std::vector<std::string> splitId3v2Values(std::string_view decoded) {
  decoded = withoutTrailingNuls(decoded);
  std::vector<std::string> values;
  for (;;) {
    auto nul = decoded.find('\0');
    values.emplace_back(decoded.substr(0, nul));
    if (nul == std::string_view::npos) break;
    decoded.remove_prefix(nul + 1);
  }
  return values;
}

}  // namespace tw
