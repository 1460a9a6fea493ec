/*
 * Turns a FLAC PICTURE body into a TagPicture and back. Reading walks the body with one running
 * offset and stops with an error at the first number or run that does not fit. Writing goes
 * through two shared steps: one checks sizes and gathers the derived fields, the other lays out
 * the bytes before the image. The full body and the head alone therefore agree byte for byte,
 * which the Vorbis comment code relies on when it joins a new head to stored base64 text.
 */
#include "metadata/tags/vorbis/flac_picture.h"

#include <limits>
#include <string>

#include "metadata/core/byte_writer.h"
#include "metadata/core/utf8.h"
#include "metadata/tags/vorbis/image_dimensions.h"

namespace tw {

namespace {

/// A length-prefixed string of the body at `at`; advances `at` past it.
std::optional<ByteView> lengthPrefixed(ByteView body, std::size_t& at) {
  auto length = body.u32be(at);
  if (!length) return std::nullopt;
  auto bytes = body.sub(at + 4, *length);
  if (!bytes) return std::nullopt;
  // Moves only after both reads succeed, so a failed call leaves `at` where it was. The length is
  // widened before the addition so that 4 plus a large 32-bit value does not wrap where
  // std::size_t is 64 bits.
  at += 4 + std::size_t{*length};
  return bytes;
}

}  // namespace

Result<TagPicture> parseFlacPicture(ByteView body) {
  std::size_t at = 0;
  auto type = body.u32be(at);
  if (!type) return fail(ErrorKind::Damaged, errors::kBadPictureData);
  at += 4;
  auto mime = lengthPrefixed(body, at);
  if (!mime) return fail(ErrorKind::Damaged, errors::kBadPictureData);
  auto description = lengthPrefixed(body, at);
  if (!description) return fail(ErrorKind::Damaged, errors::kBadPictureData);
  // width, height, depth and colours are recomputed from the image on saving
  at += 16;
  auto imageLength = body.u32be(at);
  if (!imageLength) return fail(ErrorKind::Damaged, errors::kBadPictureData);
  // Checked before the bytes are looked up, so an oversized length gives TooLarge even in a short
  // body. The Vorbis reader passes TooLarge on as a failure but keeps a Damaged picture as a text
  // item.
  if (*imageLength > kMaxPictureImageLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  auto image = body.sub(at + 4, *imageLength);
  if (!image) return fail(ErrorKind::Damaged, errors::kBadPictureData);

  TagPicture picture;
  // Without the range test the cast would keep only the low byte: 0x103 would read as 3.
  picture.pictureType = *type <= 0xFF ? static_cast<std::uint8_t>(*type) : 0;
  // MIME types are printable ASCII; other bytes are taken as Latin-1.
  if (!mime->empty()) picture.mimeType = PictureMimeType::fromText(latin1ToUtf8(mime->span()));
  if (!description->empty()) picture.description = sanitizeUtf8(description->span());
  picture.data = image->copy();
  return picture;
}

namespace {

/// The MIME text and image dimensions a save writes for a picture.
struct HeadFields {
  std::string mime;
  ImageDimensions dimensions;
};

Result<HeadFields> headFields(const TagPicture& picture) {
  std::string mime = picture.mimeType ? picture.mimeType->text() : std::string();
  // Reverses the Latin-1 to UTF-8 step of parsing, so a MIME text read from a file can regain its
  // original byte length. If the conversion gives nothing, the UTF-8 bytes are written.
  if (auto latin1 = utf8ToLatin1(mime)) mime = std::move(*latin1);
  const std::size_t description = picture.description ? picture.description->size() : 0;
  constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // A longer image would make every later read of the file fail.
  if (picture.data.size() > kMaxPictureImageLength) return fail(errors::kTooMuchData);
  // The 32-bit casts in writeHead depend on this check.
  if (mime.size() > kMax32 || description > kMax32 || picture.data.size() > kMax32)
    return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return HeadFields{std::move(mime), imageDimensions(picture.data)};
}

/// Everything of the body before the image bytes.
void writeHead(ByteWriter& body, const TagPicture& picture, const HeadFields& fields) {
  const std::string& description = picture.description ? *picture.description : std::string();
  const ImageDimensions& d = fields.dimensions;
  body.u32be(picture.pictureType);
  body.u32be(static_cast<std::uint32_t>(fields.mime.size())).text(fields.mime);
  body.u32be(static_cast<std::uint32_t>(description.size())).text(description);
  body.u32be(d.width).u32be(d.height).u32be(d.depth).u32be(d.colours);
  body.u32be(static_cast<std::uint32_t>(picture.data.size()));
}

}  // namespace

Status appendFlacPicture(Bytes& out, const TagPicture& picture) {
  auto fields = headFields(picture);
  // Returns before `out` is moved from, which keeps it intact on failure.
  if (!fields) return std::unexpected(fields.error());
  const std::size_t description = picture.description ? picture.description->size() : 0;
  // 32 is the eight 4-byte numbers of the body.
  out.reserve(out.size() + 32 + fields->mime.size() + description + picture.data.size());
  ByteWriter body(std::move(out));
  writeHead(body, picture, *fields);
  body.bytes(picture.data);
  out = body.take();
  return {};
}

Result<Bytes> renderFlacPictureHead(const TagPicture& picture) {
  auto fields = headFields(picture);
  if (!fields) return std::unexpected(fields.error());
  ByteWriter head;
  writeHead(head, picture, *fields);
  return head.take();
}

std::optional<std::size_t> flacPictureHeadLength(ByteView body) {
  auto mime = body.u32be(4);
  if (!mime || *mime > body.size()) return std::nullopt;
  auto description = body.u32be(8 + std::size_t{*mime});
  if (!description || *description > body.size()) return std::nullopt;
  // With a 9-byte MIME text and no description, the description length is at 17, the head is 41
  // bytes and the image length sits at 37; a 141-byte body must then declare a 100-byte image.
  const std::size_t head = 32 + std::size_t{*mime} + *description;
  auto image = body.u32be(head - 4);
  // `head > body.size()` is tested first because the unsigned subtraction after it would wrap.
  if (!image || head > body.size() || body.size() - head != *image) return std::nullopt;
  return head;
}

Result<Bytes> renderFlacPicture(const TagPicture& picture) {
  Bytes out;
  if (auto s = appendFlacPicture(out, picture); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace tw
