#include "metadata/tags/vorbis/vorbis_comment.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "metadata/core/ascii.h"
#include "metadata/core/decimal.h"
#include "metadata/core/base64.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"
#include "metadata/tags/vorbis/flac_picture.h"
#include "sniff/image_type.h"

namespace tw {

namespace {

constexpr std::string_view kPictureField = "METADATA_BLOCK_PICTURE";
constexpr std::string_view kLegacyCoverField = "COVERART";
constexpr std::uint64_t kMaxLength32 = std::numeric_limits<std::uint32_t>::max();

void addText(GenericTag& tag, ItemKey key, std::string value) {
  tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofText(std::move(value))));
}

/// A number field's text split at its first "/": the number before it and,
/// when the part after is a number too, the total.
struct NumberPair {
  std::uint32_t number;
  std::optional<std::uint32_t> total;
};

std::optional<NumberPair> splitNumberPair(std::string_view text) {
  std::size_t slash = text.find('/');
  auto number = parseDecimal<std::uint32_t>(text.substr(0, slash));
  if (!number) return std::nullopt;
  if (slash == std::string_view::npos) return NumberPair{*number, std::nullopt};
  return NumberPair{*number, parseDecimal<std::uint32_t>(text.substr(slash + 1))};
}

/// "03/12" gives "3" and "12" under the number and total keys; a first part
/// that is no number keeps the field. The number item's description holds
/// the field's text as it was (so a save that leaves the two items alone
/// writes it back as it was), the total item's `totalDescription`.
void addNumberPair(GenericTag& tag, ItemKey key, std::string value, Key totalKey, const char* totalDescription) {
  auto pair = splitNumberPair(value);
  if (!pair) return addText(tag, std::move(key), std::move(value));
  addText(tag, key.key, std::to_string(pair->number));
  tag.items.back().description = std::move(value);
  if (!pair->total) return;
  addText(tag, totalKey, std::to_string(*pair->total));
  tag.items.back().description = totalDescription;
}

Key totalKeyOf(Key number) { return number == Key::TrackNumber ? Key::TrackTotal : Key::DiscTotal; }

/// The first text item of the key, if any.
const TagItem* firstTextItem(const GenericTag& tag, Key key) {
  for (const TagItem& item : tag.items)
    if (item.key.key == key && item.value.kind == ValueKind::Text) return &item;
  return nullptr;
}

/// The field text a number item was read from, when the tag still holds
/// what it gave: the same number, and the total it gave as the first total
/// item (or no total item when it gave none). That total item is then
/// covered by the text.
std::optional<std::string_view> numberTextAsRead(const GenericTag& tag, const TagItem& item,
                                                 const TagItem*& coveredTotal) {
  if (item.description.empty() || item.value.kind != ValueKind::Text) return std::nullopt;
  if (item.key.key != Key::TrackNumber && item.key.key != Key::DiscNumber) return std::nullopt;
  auto pair = splitNumberPair(item.description);
  if (!pair || std::to_string(pair->number) != item.value.text) return std::nullopt;
  const TagItem* total = firstTextItem(tag, totalKeyOf(item.key.key));
  if (pair->total ? !total || total->value.text != std::to_string(*pair->total) : total != nullptr)
    return std::nullopt;
  coveredTotal = pair->total ? total : nullptr;
  return std::string_view(item.description);
}

/// The field of a picture read with its text, when the fields before its
/// image keep their length: base64 turns every three bytes into four digits
/// on their own, so only the digits of the groups holding a byte of those
/// fields are encoded anew and the image's stay as they were read. Nullopt
/// when the picture has no text or the lengths differ.
std::optional<Result<std::string>> fieldFromStoredText(const TagPicture& picture) {
  if (!picture.stored) return std::nullopt;
  auto head = renderFlacPictureHead(picture);
  if (!head) return Result<std::string>(std::unexpected(head.error()));
  const std::size_t headLength = picture.stored->headLength;
  const std::size_t groups = (headLength + 2) / 3;
  const std::size_t fromImage = groups * 3 - headLength;
  if (head->size() != headLength || fromImage > picture.data.size() ||
      picture.stored->text.size() != (headLength + picture.data.size() + 2) / 3 * 4)
    return std::nullopt;
  head->insert(head->end(), picture.data.begin(), picture.data.begin() + static_cast<std::ptrdiff_t>(fromImage));
  const std::string_view rest = picture.stored->text.substr(groups * 4);
  std::string field = base64Encode(std::string(kPictureField) + "=", *head);
  field.reserve(field.size() + rest.size());
  field.append(rest);
  return Result<std::string>(std::move(field));
}

/// A picture field: its picture, none when the field is not a usable
/// picture (it then stays an item), or the too-much-data failure.
/// With `owner` (which holds `value`), a picture whose text is the one
/// base64Encode gives keeps it.
Result<std::optional<TagPicture>> pictureFromField(std::string_view name, std::string_view value,
                                                   const std::shared_ptr<const Bytes>& owner) {
  auto decoded = base64Decode(value);
  if (!decoded) return std::nullopt;
  if (equalsIgnoringAsciiCase(name, kPictureField)) {
    auto picture = parseFlacPicture(ByteView(*decoded));
    if (!picture) {
      if (picture.error().kind == ErrorKind::TooLarge) return std::unexpected(picture.error());
      return std::nullopt;
    }
    if (owner && isCanonicalBase64(value))
      if (auto head = flacPictureHeadLength(ByteView(*decoded)))
        picture->stored = StoredPictureText{owner, value, *head};
    return std::optional<TagPicture>(std::move(*picture));
  }
  // COVERART holds the image alone; by its name it is the front cover.
  if (decoded->size() > kMaxPictureImageLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  TagPicture picture;
  picture.pictureType = 3;
  if (auto mime = detectImageType(*decoded)) picture.mimeType = PictureMimeType::fromText(*mime);
  picture.data = std::move(*decoded);
  return std::optional<TagPicture>(std::move(picture));
}

bool isPictureField(std::string_view name) {
  return equalsIgnoringAsciiCase(name, kPictureField) || equalsIgnoringAsciiCase(name, kLegacyCoverField);
}

/// Reads one field into the tag.
Status readField(GenericTag& tag, ByteView field, const std::shared_ptr<const Bytes>& owner) {
  std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return {};
  std::string_view name = text.substr(0, equals);
  if (!isVorbisFieldName(name)) return fail(ErrorKind::Damaged, kInvalidCommentKey);
  // Base64 is ASCII, which the UTF-8 check would leave as it is: a picture's
  // text is decoded as it stands, and only one that stays an item is checked.
  if (isPictureField(name)) {
    auto picture = pictureFromField(name, text.substr(equals + 1), owner);
    if (!picture) return std::unexpected(picture.error());
    if (*picture) {
      tag.pictures.push_back(std::move(**picture));
      return {};
    }
  }
  std::string value = sanitizeUtf8(field.from(equals + 1).span());
  ItemKey key = keyFor(TagFormat::VorbisComment, name);
  if (key.key == Key::TrackNumber)
    addNumberPair(tag, std::move(key), std::move(value), Key::TrackTotal, kSplitTotalDescription);
  else if (key.key == Key::DiscNumber)
    addNumberPair(tag, std::move(key), std::move(value), Key::DiscTotal, kSplitDiscTotalDescription);
  else
    addText(tag, std::move(key), std::move(value));
  return {};
}

/// A length-prefixed run at `at`; advances `at` past it.
std::optional<ByteView> lengthPrefixed(ByteView body, std::size_t& at) {
  auto length = body.u32le(at);
  if (!length) return std::nullopt;
  auto bytes = body.sub(at + 4, *length);
  if (!bytes) return std::nullopt;
  at += 4 + std::size_t{*length};
  return bytes;
}

}  // namespace

bool isVorbisFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b > 0x7D || c == '=') return false;
  }
  return true;
}

Result<GenericTag> readVorbisComment(ByteView body, std::shared_ptr<const Bytes> owner) {
  std::size_t at = 0;
  auto vendor = lengthPrefixed(body, at);
  if (!vendor) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  if (!isValidUtf8(vendor->span())) return fail(ErrorKind::Damaged, kInvalidVendorString);
  auto count = body.u32le(at);
  if (!count) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  at += 4;
  // Every field takes at least its 4-byte length, so a count larger than
  // that fails before any field is read.
  if (*count > (body.size() - at) / 4) return fail(ErrorKind::Damaged, errors::kSizeMismatch);

  GenericTag tag(TagFormat::VorbisComment);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto field = lengthPrefixed(body, at);
    if (!field) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    if (auto read = readField(tag, *field, owner); !read) return std::unexpected(read.error());
  }
  bool hasEncoder = false;
  for (const TagItem& item : tag.items) hasEncoder = hasEncoder || item.key.key == Key::Encoder;
  if (!hasEncoder) {
    addText(tag, Key::Encoder, std::string(reinterpret_cast<const char*>(vendor->data()), vendor->size()));
    tag.items.back().description = kVendorItemDescription;
  }
  return tag;
}

std::string vendorToKeep(ByteView body) {
  std::size_t at = 0;
  auto vendor = lengthPrefixed(body, at);
  if (!vendor || !isValidUtf8(vendor->span())) return {};
  return std::string(reinterpret_cast<const char*>(vendor->data()), vendor->size());
}

std::vector<std::string> vorbisTextFields(const GenericTag& tag) {
  // A track or disc number read from "3/12" goes back as "3/12" while its
  // total is still 12; the total item is then not written on its own.
  std::vector<const TagItem*> covered;
  std::vector<std::optional<std::string_view>> asRead(tag.items.size());
  for (std::size_t i = 0; i < tag.items.size(); ++i) {
    const TagItem* total = nullptr;
    asRead[i] = numberTextAsRead(tag, tag.items[i], total);
    if (asRead[i] && total) covered.push_back(total);
  }
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < tag.items.size(); ++i) {
    const TagItem& item = tag.items[i];
    if (item.value.kind == ValueKind::Bytes || item.value.text.empty()) continue;
    if (std::find(covered.begin(), covered.end(), &item) != covered.end()) continue;
    auto name = identifierFor(item.key, TagFormat::VorbisComment, OtherKeys::OwnText);
    if (!name || !isVorbisFieldName(*name)) continue;
    fields.push_back(*name + "=" + std::string(asRead[i].value_or(item.value.text)));
  }
  return fields;
}

Result<std::vector<std::string>> vorbisPictureFields(const GenericTag& tag) {
  std::vector<std::string> fields;
  for (const TagPicture& picture : tag.pictures) {
    if (auto field = fieldFromStoredText(picture)) {
      if (!*field) return std::unexpected(field->error());
      fields.push_back(std::move(**field));
      continue;
    }
    auto body = renderFlacPicture(picture);
    if (!body) return std::unexpected(body.error());
    fields.push_back(base64Encode(std::string(kPictureField) + "=", *body));
  }
  return fields;
}

Result<Bytes> renderVorbisComment(std::string_view vendor, std::span<const std::string> fields, bool framingBit,
                                  Bytes start) {
  if (vendor.size() > kMaxLength32 || fields.size() > kMaxLength32) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  std::size_t total = 8 + vendor.size() + (framingBit ? 1 : 0);
  for (const std::string& field : fields) {
    if (field.size() > kMaxLength32) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    total += 4 + field.size();
  }
  start.reserve(start.size() + total);
  ByteWriter out(std::move(start));
  out.u32le(static_cast<std::uint32_t>(vendor.size())).text(vendor);
  out.u32le(static_cast<std::uint32_t>(fields.size()));
  for (const std::string& field : fields) out.u32le(static_cast<std::uint32_t>(field.size())).text(field);
  if (framingBit) out.u8(1);
  return out.take();
}

Result<Bytes> renderVorbisComment(const GenericTag& tag, std::string_view vendor, VorbisPictures pictures,
                                  bool framingBit, Bytes start) {
  std::vector<std::string> fields = vorbisTextFields(tag);
  if (pictures == VorbisPictures::AsFields) {
    auto pictureFields = vorbisPictureFields(tag);
    if (!pictureFields) return std::unexpected(pictureFields.error());
    for (std::string& field : *pictureFields) fields.push_back(std::move(field));
  }
  return renderVorbisComment(vendor, fields, framingBit, std::move(start));
}

}  // namespace tw
