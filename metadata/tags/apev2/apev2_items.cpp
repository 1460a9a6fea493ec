/*
 * Reads and writes the run of items inside an APEv2 tag. parseApeItemViews walks the bytes once,
 * checking each key, value size and type, and one bad item fails the whole parse. parseApeItems
 * runs on top of it and copies the values, while appendApeItem writes the same layout back.
 */
#include "metadata/tags/apev2/apev2_items.h"

#include <algorithm>
#include <array>
#include <limits>

#include "metadata/core/ascii.h"
#include "metadata/core/utf8.h"

namespace tw {

namespace {

constexpr std::size_t kItemHeaderSize = 8;  // value size + flags
constexpr std::size_t kMinKeyLength = 2;
constexpr std::size_t kMaxKeyLength = 255;
// The smallest item: its header, a two-character key and the key's NUL.
constexpr std::size_t kMinItemSize = kItemHeaderSize + kMinKeyLength + 1;

}  // namespace

Status checkApeKey(std::string_view key) {
  if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength)
    return fail(ErrorKind::Damaged, "APE tag item key has an invalid length (< 2 || > 255)");
  // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below 0x20.
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return fail(ErrorKind::Damaged, "APE tag item key contains invalid characters");
  // These would be taken for the signature of an ID3v1, ID3v2, Ogg or Musepack stream.
  static constexpr std::array<std::string_view, 4> kIllegal{"ID3", "TAG", "OggS", "MP+"};
  // The whole key is compared, so "tag" is refused while "TAGS" passes.
  if (std::any_of(kIllegal.begin(), kIllegal.end(),
                  [&](std::string_view k) { return equalsIgnoringAsciiCase(k, key); }))
    return fail(ErrorKind::Damaged, "APE tag item contains an illegal key");
  return {};
}

Result<std::vector<ApeItem>> parseApeItems(ByteView items, std::uint32_t count) {
  auto views = parseApeItemViews(items, count);
  if (!views) return std::unexpected(views.error());
  std::vector<ApeItem> out;
  out.reserve(views->size());
  // Copying the values lets the items outlive the bytes they were parsed from; the views do not.
  for (ApeItemView& view : *views) out.push_back(ApeItem{std::move(view.key), view.flags, view.value.copy()});
  return out;
}

Result<std::vector<ApeItemView>> parseApeItemViews(ByteView items, std::uint32_t count) {
  std::vector<ApeItemView> out;
  // A hostile count must not size the vector; the bytes really there bound it.
  out.reserve(std::min<std::size_t>(count, items.size() / kMinItemSize));
  std::size_t pos = 0;
  // Running out of bytes at an item boundary ends the loop without an error, even with fewer than
  // count items; bytes after the last counted item are ignored.
  for (std::uint32_t i = 0; i < count && pos < items.size(); ++i) {
    auto valueSize = items.u32le(pos);
    auto flags = items.u32le(pos + 4);
    if (!valueSize || !flags) return fail(ErrorKind::Damaged, errors::kSizeMismatch);

    // The key runs to a NUL; look no further than the longest key allowed.
    std::size_t keyStart = pos + kItemHeaderSize;
    ByteSpan rest = items.from(keyStart).span();
    // 256 bytes hold the longest key and its NUL.
    ByteSpan window = rest.first(std::min(rest.size(), kMaxKeyLength + 1));
    auto nul = std::find(window.begin(), window.end(), std::uint8_t{0});
    if (nul == window.end()) {
      // With 256 or more bytes left the key itself is too long; with fewer, the data ended before
      // its NUL.
      if (rest.size() > kMaxKeyLength) return fail(ErrorKind::Damaged, "APE tag item key has an invalid length (< 2 || > 255)");
      return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    }
    std::string key(window.begin(), nul);
    if (auto ok = checkApeKey(key); !ok) return std::unexpected(ok.error());

    std::size_t valueStart = keyStart + key.size() + 1;
    auto value = items.sub(valueStart, *valueSize);
    if (!value) return fail(ErrorKind::Damaged, errors::kSizeMismatch);

    // Binary values (type 1) are taken without a content check.
    switch (apeItemType(*flags)) {
      case 0:
        if (!isValidUtf8(value->span())) return fail(ErrorKind::Damaged, "Failed to convert text item into a UTF-8 string");
        break;
      case 2:
        if (!isValidUtf8(value->span())) return fail(ErrorKind::Damaged, "Failed to convert locator item into a UTF-8 string");
        break;
      case 3:
        return fail(ErrorKind::Damaged, "APE tag item contains an invalid item type");
      default:
        break;
    }
    out.push_back(ApeItemView{std::move(key), *flags, *value});
    // With pos 0, a five-character key and a 3-byte value, the key starts at 8, the value at 14
    // and the next item at 17.
    pos = valueStart + *valueSize;
  }
  return out;
}

Status appendApeItem(ByteWriter& out, std::string_view key, std::uint32_t flags, ByteSpan value) {
  // Checked before anything is written, so a failure leaves out unchanged. The key is not checked
  // here; apeFromGeneric filters the tag's own keys with checkApeKey beforehand.
  if (value.size() > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  out.u32le(static_cast<std::uint32_t>(value.size())).u32le(flags).text(key).u8(0).bytes(value);
  return {};
}

}  // namespace tw
