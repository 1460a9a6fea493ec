#include "metadata/tags/apev2/apev2_items.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tw {

namespace {

constexpr std::size_t kItemHeaderSize = 8;  // value size + flags
constexpr std::size_t kMinKeyLength = 2;
constexpr std::size_t kMaxKeyLength = 255;
// The smallest item: its header, a two-character key and the key's NUL.
constexpr std::size_t kMinItemSize = kItemHeaderSize + kMinKeyLength + 1;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(ByteSpan s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if ((b & 0xE0) == 0xC0) {
      n = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, cp = b & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

Status checkApeKey(std::string_view key) {
  if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength)
    return fail("APE tag item key has an invalid length (< 2 || > 255)");
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return fail("APE tag item key contains invalid characters");
  // These would be taken for the signature of an ID3v1, ID3v2, Ogg or Musepack stream.
  static constexpr std::array<std::string_view, 4> kIllegal{"ID3", "TAG", "OggS", "MP+"};
  if (std::any_of(kIllegal.begin(), kIllegal.end(),
                  [&](std::string_view k) { return equalsIgnoringAsciiCase(k, key); }))
    return fail("APE tag item contains an illegal key");
  return {};
}

Result<std::vector<ApeItem>> parseApeItems(ByteView items, std::uint32_t count) {
  std::vector<ApeItem> out;
  // A hostile count must not size the vector; the bytes really there bound it.
  out.reserve(std::min<std::size_t>(count, items.size() / kMinItemSize));
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < count && pos < items.size(); ++i) {
    auto valueSize = items.u32le(pos);
    auto flags = items.u32le(pos + 4);
    if (!valueSize || !flags) return fail(errors::kSizeMismatch);

    // The key runs to a NUL; look no further than the longest key allowed.
    std::size_t keyStart = pos + kItemHeaderSize;
    ByteSpan rest = items.from(keyStart).span();
    ByteSpan window = rest.first(std::min(rest.size(), kMaxKeyLength + 1));
    auto nul = std::find(window.begin(), window.end(), std::uint8_t{0});
    if (nul == window.end()) {
      if (rest.size() > kMaxKeyLength) return fail("APE tag item key has an invalid length (< 2 || > 255)");
      return fail(errors::kSizeMismatch);
    }
    std::string key(window.begin(), nul);
    if (auto ok = checkApeKey(key); !ok) return std::unexpected(ok.error());

    std::size_t valueStart = keyStart + key.size() + 1;
    auto value = items.sub(valueStart, *valueSize);
    if (!value) return fail(errors::kSizeMismatch);

    switch (apeItemType(*flags)) {
      case 0:
        if (!isValidUtf8(value->span())) return fail("Failed to convert text item into a UTF-8 string");
        break;
      case 2:
        if (!isValidUtf8(value->span())) return fail("Failed to convert locator item into a UTF-8 string");
        break;
      case 3:
        return fail("APE tag item contains an invalid item type");
      default:
        break;
    }
    out.push_back(ApeItem{std::move(key), *flags, value->copy()});
    pos = valueStart + *valueSize;
  }
  return out;
}

Status appendApeItem(ByteWriter& out, std::string_view key, std::uint32_t flags, ByteSpan value) {
  if (value.size() > std::numeric_limits<std::uint32_t>::max()) return fail(errors::kTooMuchData);
  out.u32le(static_cast<std::uint32_t>(value.size())).u32le(flags).text(key).u8(0).bytes(value);
  return {};
}

}  // namespace tw
