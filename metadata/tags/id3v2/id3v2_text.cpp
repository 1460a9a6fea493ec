#include "metadata/tags/id3v2/id3v2_text.h"

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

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

// Decodes one character of valid UTF-8 starting at `at`; returns its length.
std::size_t decodeOne(std::string_view s, std::size_t at, char32_t& c) {
  auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (at + n > s.size()) n = 1;
  c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return n;
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<Id3v2Encoding> id3v2EncodingFrom(std::uint8_t byte) {
  if (byte > 3) return std::nullopt;
  return static_cast<Id3v2Encoding>(byte);
}

std::string Id3v2TextDecoder::decode(ByteView bytes) {
  switch (encoding_) {
    case Id3v2Encoding::Latin1: return latin1ToUtf8(bytes);
    case Id3v2Encoding::Utf8: return sanitizeUtf8(bytes);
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
  for (std::size_t at = 0; at + step <= bytes.size(); at += step) {
    if (bytes.data()[at] == 0 && (!wide || bytes.data()[at + 1] == 0)) {
      auto text = decode(*bytes.sub(0, at));
      return {std::move(text), bytes.from(at + step)};
    }
  }
  return {decode(bytes), ByteView()};
}

std::vector<std::string> splitId3v2Values(std::string_view decoded) {
  while (!decoded.empty() && decoded.back() == '\0') decoded.remove_suffix(1);
  std::vector<std::string> values;
  if (decoded.empty()) return values;
  for (;;) {
    auto nul = decoded.find('\0');
    values.emplace_back(decoded.substr(0, nul));
    if (nul == std::string_view::npos) break;
    decoded.remove_prefix(nul + 1);
  }
  return values;
}

std::string latin1ToUtf8(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes.span()) appendUtf8(out, b);
  return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    at += decodeOne(text, at, c);
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string sanitizeUtf8(ByteView bytes) {
  const auto* p = bytes.data();
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length of the sequence and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and values above U+10FFFF).
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    std::size_t good = len == 0 ? 0 : 1;
    while (good > 0 && good < len && i + good < n) {
      std::uint8_t c = p[i + good];
      if (c < (good == 1 ? lo : 0x80) || c > (good == 1 ? hi : 0xBF)) break;
      ++good;
    }
    if (len != 0 && good == len) {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    } else {
      // The maximal invalid prefix becomes one replacement character.
      appendUtf8(out, kReplacement);
      i += good == 0 ? 1 : good;
    }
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
    std::size_t n = decodeOne(text, 0, c);
    if (!isUnicodeSpace(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    decodeOne(text, start, c);
    if (!isUnicodeSpace(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace tw
