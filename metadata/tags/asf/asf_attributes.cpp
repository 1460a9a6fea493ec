/*
 * Converts three kinds of ASF object to attribute lists and back. The parsers walk a body with a
 * running offset and check each length against the view before using the bytes, so one bad length
 * fails the whole object. The renderers begin with a GUID and a blank size, append the content,
 * and fill in the size last, once it is known. Names are converted to and from UTF-8, while
 * attribute values pass through as raw bytes.
 */
#include "metadata/tags/asf/asf_attributes.h"

#include <limits>

#include "metadata/core/byte_writer.h"
#include "metadata/tag_model.h"
#include "metadata/tags/asf/asf_guid.h"
#include "metadata/tags/asf/asf_text.h"

namespace tw {

namespace {

std::unexpected<Error> badSize() { return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Asf, errors::kSizeMismatch)); }
std::unexpected<Error> tooLarge() { return fail(ErrorKind::TooLarge, errors::kTooMuchData); }

Bytes nameBytes(const std::string& name) { return utf8ToAsfText(name); }

/// A writer holding an object's GUID and room for its size.
ByteWriter startObject(const AsfGuid& guid) {
  ByteWriter out;
  // The GUID takes 16 bytes, so these zeros are bytes 16 to 23, which finishObject overwrites.
  out.bytes(guid).zeros(8);
  return out;
}

/// The object's bytes with its size filled in.
Bytes finishObject(ByteWriter& out) {
  Bytes bytes = out.take();
  const std::uint64_t size = bytes.size();
  // The size is little-endian and counts the 24-byte header too: a 10-byte body gives 34, so byte
  // 16 becomes 0x22 and the next seven stay 0.
  for (std::size_t i = 0; i < 8; ++i) bytes[16 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return bytes;
}

}  // namespace

Result<AsfContentDescription> parseContentDescription(ByteView body) {
  AsfContentDescription fields;
  // The five lengths fill bytes 0 to 9, so the strings start at 10; lengths of 6 and 4 put the
  // second string at 16 and the third at 20.
  std::size_t at = 10;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto length = body.u16le(2 * i);
    if (!length) return badSize();
    auto text = body.sub(at, *length);
    if (!text) return badSize();
    fields[i] = asfTextToUtf8(*text);
    at += *length;
  }
  return fields;
}

Result<std::vector<AsfAttribute>> parseExtendedContent(ByteView body) {
  auto count = body.u16le(0);
  if (!count) return badSize();
  std::vector<AsfAttribute> attributes;
  std::size_t at = 2;
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto nameLength = body.u16le(at);
    if (!nameLength) return badSize();
    auto name = body.sub(at + 2, *nameLength);
    const std::size_t typeAt = at + 2 + *nameLength;
    auto type = body.u16le(typeAt);
    auto valueLength = body.u16le(typeAt + 2);
    if (!name || !type || !valueLength) return badSize();
    auto value = body.sub(typeAt + 4, *valueLength);
    if (!value) return badSize();
    // The enum is 16 bits wide, so a type number it does not name survives the cast unchanged.
    attributes.push_back(AsfAttribute{asfTextToUtf8(*name), static_cast<AsfValueType>(*type), value->copy(), 0, 0});
    at = typeAt + 4 + *valueLength;
  }
  return attributes;
}

Result<std::vector<AsfAttribute>> parseMetadataLibrary(ByteView body, LibraryRecords which) {
  auto count = body.u16le(0);
  if (!count) return badSize();
  std::vector<AsfAttribute> records;
  std::size_t at = 2;
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto language = body.u16le(at);
    auto stream = body.u16le(at + 2);
    auto nameLength = body.u16le(at + 4);
    auto type = body.u16le(at + 6);
    auto valueLength = body.u32le(at + 8);
    if (!language || !stream || !nameLength || !type || !valueLength) return badSize();
    auto name = body.sub(at + 12, *nameLength);
    if (!name) return badSize();
    auto value = body.sub(at + 12 + *nameLength, *valueLength);
    if (!value) return badSize();
    if (which == LibraryRecords::All || *stream != 0 || *language != 0)
      records.push_back(
          AsfAttribute{asfTextToUtf8(*name), static_cast<AsfValueType>(*type), value->copy(), *language, *stream});
    // Runs for records left out as well, since the next record is found only by adding up lengths.
    // A 10-byte name and a 4-byte value move it by 26.
    at += 12 + std::size_t{*nameLength} + *valueLength;
  }
  return records;
}

Result<Bytes> renderContentDescription(const AsfContentDescription& fields) {
  bool any = false;
  for (const auto& field : fields) any = any || !field.empty();
  if (!any) return Bytes{};
  std::array<Bytes, 5> texts;
  ByteWriter body = startObject(kAsfContentDescription);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An empty field is stored with no bytes at all, not even the terminator.
    if (!fields[i].empty()) texts[i] = utf8ToAsfText(fields[i]);
    // The limit includes the terminator: 32,767 code units make 65,534 bytes and fit, one more
    // makes 65,536 and fails.
    if (texts[i].size() > kAsfMaxWordLength) return tooLarge();
    body.u16le(static_cast<std::uint16_t>(texts[i].size()));
  }
  for (const auto& text : texts) body.bytes(text);
  return finishObject(body);
}

bool fitsExtendedContent(const AsfAttribute& attribute) {
  // Relies on the order of the enum: types 0 to 5 pass, while Guid (6) and higher numbers do not.
  return attribute.type <= AsfValueType::Word && attribute.stream == 0 && attribute.language == 0 &&
         attribute.value.size() <= kAsfMaxWordLength && nameBytes(attribute.name).size() <= kAsfMaxWordLength;
}

Result<Bytes> renderExtendedContent(std::span<const AsfAttribute> attributes) {
  if (attributes.empty()) return Bytes{};
  if (attributes.size() > std::numeric_limits<std::uint16_t>::max()) return tooLarge();
  ByteWriter body = startObject(kAsfExtendedContentDescription);
  body.u16le(static_cast<std::uint16_t>(attributes.size()));
  for (const AsfAttribute& attribute : attributes) {
    // An unfit attribute fails the whole object instead of being dropped, so the caller has to
    // sort such attributes out first. Past this check the casts below cannot cut a length short.
    if (!fitsExtendedContent(attribute)) return tooLarge();
    const Bytes name = nameBytes(attribute.name);
    body.u16le(static_cast<std::uint16_t>(name.size())).bytes(name);
    body.u16le(static_cast<std::uint16_t>(attribute.type)).u16le(static_cast<std::uint16_t>(attribute.value.size()));
    body.bytes(attribute.value);
  }
  return finishObject(body);
}

Result<Bytes> renderMetadataLibrary(std::span<const AsfAttribute> records) {
  if (records.empty()) return Bytes{};
  if (records.size() > std::numeric_limits<std::uint16_t>::max()) return tooLarge();
  ByteWriter body = startObject(kAsfMetadataLibrary);
  body.u16le(static_cast<std::uint16_t>(records.size()));
  for (const AsfAttribute& record : records) {
    const Bytes name = nameBytes(record.name);
    // The value length is a DWORD here, so a 70,000-byte value fits; the name is still held to 16
    // bits.
    if (name.size() > kAsfMaxWordLength || record.value.size() > std::numeric_limits<std::uint32_t>::max())
      return tooLarge();
    body.u16le(record.language).u16le(record.stream).u16le(static_cast<std::uint16_t>(name.size()));
    body.u16le(static_cast<std::uint16_t>(record.type)).u32le(static_cast<std::uint32_t>(record.value.size()));
    body.bytes(name).bytes(record.value);
  }
  return finishObject(body);
}

}  // namespace tw
