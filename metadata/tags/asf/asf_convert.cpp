#include "metadata/tags/asf/asf_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "metadata/core/ascii.h"
#include "metadata/core/byte_writer.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/number_pair.h"
#include "metadata/tags/asf/asf_text.h"

namespace tw {

namespace {

constexpr std::string_view kPictureName = "WM/Picture";
constexpr TagFormat kFormat = TagFormat::AsfAttributes;

/// The description naming each value type but the string (none) and the byte array (none).
struct TypeName {
  AsfValueType type;
  std::string_view description;
};
constexpr std::array kTypeNames{
    TypeName{AsfValueType::Bool, "asf:bool"},   TypeName{AsfValueType::Dword, "asf:dword"},
    TypeName{AsfValueType::Qword, "asf:qword"}, TypeName{AsfValueType::Word, "asf:word"},
    TypeName{AsfValueType::Guid, "asf:guid"},
};

std::string_view descriptionOf(AsfValueType type) {
  for (const auto& row : kTypeNames)
    if (row.type == type) return row.description;
  return {};
}

/// The type an item's description names; a string for an item without one,
/// a byte array for bytes.
AsfValueType typeOf(const TagItem& item) {
  for (const auto& row : kTypeNames)
    if (row.description == item.description) return row.type;
  if (item.description.starts_with("asf:type:")) {
    unsigned value = 0;
    const std::string_view digits = std::string_view(item.description).substr(9);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && end == digits.data() + digits.size() && value <= 0xFFFF)
      return static_cast<AsfValueType>(value);
  }
  return item.value.kind == ValueKind::Bytes ? AsfValueType::Bytes : AsfValueType::Unicode;
}

/// The width of a number type in the object; a BOOL takes four bytes in the
/// Extended Content Description and two in the Metadata Library.
std::size_t widthOf(AsfValueType type, bool library) {
  switch (type) {
    case AsfValueType::Bool: return library ? 2 : 4;
    case AsfValueType::Dword: return 4;
    case AsfValueType::Qword: return 8;
    case AsfValueType::Word: return 2;
    default: return 0;
  }
}

std::optional<std::size_t> contentFieldNamed(std::string_view name) {
  for (std::size_t i = 0; i < kAsfContentFields.size(); ++i)
    if (equalsIgnoringAsciiCase(kAsfContentFields[i], name)) return i;
  return std::nullopt;
}

std::optional<std::uint64_t> littleEndian(const Bytes& value) {
  if (value.size() != 2 && value.size() != 4 && value.size() != 8) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = value.size(); i-- > 0;) number = number << 8 | value[i];
  return number;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// WM/Picture: the picture type, the data's DWORD length, the MIME type and
/// the description (terminated strings), the data.
std::optional<TagPicture> parsePicture(const Bytes& value) {
  const ByteView view(value);
  auto type = view.u8(0);
  auto length = view.u32le(1);
  if (!type || !length) return std::nullopt;
  std::array<std::string, 2> texts;
  std::size_t at = 5;
  for (std::string& text : texts) {
    std::size_t end = at;
    while (true) {
      auto unit = view.u16le(end);
      if (!unit) return std::nullopt;
      end += 2;
      if (*unit == 0) break;
    }
    text = asfTextToUtf8(*view.sub(at, end - at));
    at = end;
  }
  auto data = view.sub(at, *length);
  if (!data) return std::nullopt;
  TagPicture picture;
  picture.pictureType = *type;
  if (!texts[0].empty()) picture.mimeType = PictureMimeType::fromText(texts[0]);
  if (!texts[1].empty()) picture.description = texts[1];
  picture.data = data->copy();
  return picture;
}

Result<Bytes> renderPicture(const TagPicture& picture) {
  if (picture.data.size() > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  ByteWriter out(5 + picture.data.size() + 64);
  out.u8(picture.pictureType).u32le(static_cast<std::uint32_t>(picture.data.size()));
  out.bytes(utf8ToAsfText(picture.mimeType ? picture.mimeType->text() : std::string()));
  out.bytes(utf8ToAsfText(picture.description.value_or(std::string())));
  out.bytes(picture.data);
  return out.take();
}

void addAttribute(GenericTag& tag, const AsfAttribute& attribute, const AsfContentDescription& content) {
  if (attribute.name == kPictureName && attribute.type == AsfValueType::Bytes) {
    if (auto picture = parsePicture(attribute.value)) {
      tag.pictures.push_back(std::move(*picture));
      return;
    }
  }
  // An attribute named like a Content Description field stands for it when
  // the field is empty, and is a copy of it (as ffmpeg writes "title" beside
  // the title) when the field is not.
  const auto field = contentFieldNamed(attribute.name);
  const bool collides = field && !content[*field].empty();
  ItemKey key = collides ? ItemKey::other(attribute.name) : keyFor(kFormat, field ? kAsfContentFields[*field] : attribute.name);
  switch (attribute.type) {
    case AsfValueType::Unicode: {
      std::string text = asfTextToUtf8(attribute.value);
      // "WM/TrackNumber" and "WM/PartOfSet" read as their total key; "3/12" holds both halves.
      if (key.key == Key::TrackTotal || key.key == Key::DiscTotal) {
        const Key number = key.key == Key::TrackTotal ? Key::TrackNumber : Key::DiscNumber;
        const auto slash = text.find('/');
        tag.items.push_back(TagItem::of(number, ItemValue::ofText(text.substr(0, slash))));
        if (slash != std::string::npos) tag.items.push_back(TagItem::of(key, ItemValue::ofText(text.substr(slash + 1))));
        return;
      }
      TagItem item = TagItem::of(std::move(key), ItemValue::ofText(std::move(text)));
      if (collides) item.description = kAsfExtendedOnly;
      tag.items.push_back(std::move(item));
      return;
    }
    case AsfValueType::Bytes:
      tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofBytes(attribute.value)));
      return;
    default:
      break;
  }
  // A number reads as decimal text; a value of another width, a GUID and a
  // type the format does not define stay bytes. The description keeps the type.
  if (key.key == Key::TrackTotal) key = Key::TrackNumber;
  if (key.key == Key::DiscTotal) key = Key::DiscNumber;
  const auto number = widthOf(attribute.type, true) != 0 ? littleEndian(attribute.value) : std::nullopt;
  TagItem item = TagItem::of(std::move(key), number ? ItemValue::ofText(std::to_string(*number))
                                                    : ItemValue::ofBytes(attribute.value));
  const std::string_view description = descriptionOf(attribute.type);
  item.description = description.empty() ? "asf:type:" + std::to_string(static_cast<unsigned>(attribute.type))
                                          : std::string(description);
  tag.items.push_back(std::move(item));
}

/// The value of an item of a number type, in the width the object gives it.
std::optional<Bytes> numberValue(AsfValueType type, std::string_view text, bool library) {
  auto number = decimal(text);
  const std::size_t width = widthOf(type, library);
  if (!number || width == 0 || (width < 8 && *number >> (8 * width) != 0)) return std::nullopt;
  Bytes value(width);
  for (std::size_t i = 0; i < width; ++i) value[i] = static_cast<std::uint8_t>(*number >> (8 * i));
  return value;
}

/// The attribute of one item, or none when the item has no name in the format.
std::optional<AsfAttribute> attributeOf(const TagItem& item) {
  auto name = identifierFor(item.key, kFormat, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  AsfAttribute attribute{std::move(*name), typeOf(item), {}, 0, 0};
  if (item.value.kind == ValueKind::Bytes) {
    attribute.value = item.value.bytes;
  } else if (attribute.type == AsfValueType::Unicode) {
    attribute.value = utf8ToAsfText(item.value.text);
  } else if (auto number = numberValue(attribute.type, item.value.text, false)) {
    attribute.value = std::move(*number);
  } else {
    // Text no longer fits the type it was read with: it is stored as text.
    attribute.type = AsfValueType::Unicode;
    attribute.value = utf8ToAsfText(item.value.text);
  }
  return attribute;
}

bool isPairHalf(Key key) {
  return key == Key::TrackNumber || key == Key::TrackTotal || key == Key::DiscNumber || key == Key::DiscTotal;
}

/// "WM/TrackNumber" or "WM/PartOfSet" from the pair's items: a DWORD when it
/// was read as one and holds a number alone, else the pair's text.
std::optional<AsfAttribute> pairAttribute(const GenericTag& tag, bool track) {
  const Key numberKey = track ? Key::TrackNumber : Key::DiscNumber;
  const Key totalKey = track ? Key::TrackTotal : Key::DiscTotal;
  auto text = numberPair(tag, numberKey, totalKey);
  if (!text) return std::nullopt;
  AsfAttribute attribute{*identifierFor(numberKey, kFormat, OtherKeys::Refused), AsfValueType::Unicode, {}, 0, 0};
  auto first = std::find_if(tag.items.begin(), tag.items.end(), [&](const TagItem& i) { return i.key == numberKey; });
  const bool hasTotal =
      std::any_of(tag.items.begin(), tag.items.end(), [&](const TagItem& i) { return i.key == totalKey; });
  if (first != tag.items.end() && !hasTotal && typeOf(*first) != AsfValueType::Unicode) {
    if (auto number = numberValue(typeOf(*first), *text, false)) {
      attribute.type = typeOf(*first);
      attribute.value = std::move(*number);
      return attribute;
    }
  }
  attribute.value = utf8ToAsfText(*text);
  return attribute;
}

/// The Content Description field an item fills, when it is the first Text
/// item of that field's name and not marked as an Extended Content
/// Description attribute.
std::optional<std::size_t> contentField(const TagItem& item) {
  if (item.value.kind != ValueKind::Text || !item.description.empty()) return std::nullopt;
  auto name = identifierFor(item.key, kFormat, OtherKeys::OwnText);
  if (!name) return std::nullopt;
  for (std::size_t i = 0; i < kAsfContentFields.size(); ++i)
    if (*name == kAsfContentFields[i]) return i;
  return std::nullopt;
}

}  // namespace

GenericTag genericFromAsf(const AsfContentDescription& content, std::span<const AsfAttribute> extended,
                          std::span<const AsfAttribute> library) {
  GenericTag tag(kFormat);
  for (std::size_t i = 0; i < content.size(); ++i)
    if (!content[i].empty()) tag.items.push_back(TagItem::of(keyFor(kFormat, kAsfContentFields[i]), ItemValue::ofText(content[i])));
  for (const AsfAttribute& attribute : extended) addAttribute(tag, attribute, content);
  for (const AsfAttribute& record : library)
    if (record.stream == 0 && record.language == 0) addAttribute(tag, record, content);
  return tag;
}

Result<AsfObjects> asfFromGeneric(const GenericTag& tag) {
  AsfObjects out;
  std::vector<AsfAttribute> attributes;
  std::array<bool, kAsfContentFields.size()> filled{};
  bool trackDone = false, discDone = false;
  for (const TagItem& item : tag.items) {
    if (auto field = contentField(item)) {
      // A second value of a field has no place to go.
      if (!std::exchange(filled[*field], true)) out.content[*field] = item.value.text;
      continue;
    }
    if (isPairHalf(item.key.key)) {
      const bool track = item.key.key == Key::TrackNumber || item.key.key == Key::TrackTotal;
      if (std::exchange(track ? trackDone : discDone, true)) continue;
      if (auto attribute = pairAttribute(tag, track)) attributes.push_back(std::move(*attribute));
      continue;
    }
    if (auto attribute = attributeOf(item)) attributes.push_back(std::move(*attribute));
  }
  // A copy of a Content Description field stays while it still says what the
  // field says.
  std::erase_if(attributes, [&](const AsfAttribute& attribute) {
    const auto field = contentFieldNamed(attribute.name);
    return field && (attribute.type != AsfValueType::Unicode ||
                     asfTextToUtf8(attribute.value) != out.content[*field] || out.content[*field].empty());
  });
  // A field too long for the Content Description's 16-bit lengths becomes
  // an attribute of its name, which the Metadata Library holds.
  for (std::size_t i = 0; i < out.content.size(); ++i) {
    if (out.content[i].empty()) continue;
    Bytes text = utf8ToAsfText(out.content[i]);
    if (text.size() <= kAsfMaxWordLength) continue;
    attributes.push_back(AsfAttribute{std::string(kAsfContentFields[i]), AsfValueType::Unicode, std::move(text), 0, 0});
    out.content[i].clear();
  }
  for (const TagPicture& picture : tag.pictures) {
    auto value = renderPicture(picture);
    if (!value) return std::unexpected(value.error());
    attributes.push_back(AsfAttribute{std::string(kPictureName), AsfValueType::Bytes, std::move(*value), 0, 0});
  }
  // The Extended Content Description holds each name once, as Windows Media
  // writes it; a second value goes to the Metadata Library, as TagLib puts it.
  std::vector<std::string> named;
  for (AsfAttribute& attribute : attributes) {
    const bool repeated = std::find(named.begin(), named.end(), attribute.name) != named.end();
    if (!repeated && fitsExtendedContent(attribute)) {
      out.extended.push_back(std::move(attribute));
      named.push_back(out.extended.back().name);
      continue;
    }
    // A BOOL is two bytes wide in the Metadata Library.
    if (attribute.type == AsfValueType::Bool && attribute.value.size() == 4) attribute.value.resize(2);
    out.library.push_back(std::move(attribute));
  }
  return out;
}

}  // namespace tw
