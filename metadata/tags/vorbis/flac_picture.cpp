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
  if (*imageLength > kMaxPictureImageLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  auto image = body.sub(at + 4, *imageLength);
  if (!image) return fail(ErrorKind::Damaged, errors::kBadPictureData);

  TagPicture picture;
  picture.pictureType = *type <= 0xFF ? static_cast<std::uint8_t>(*type) : 0;
  // MIME types are printable ASCII; other bytes are taken as Latin-1.
  if (!mime->empty()) picture.mimeType = PictureMimeType::fromText(latin1ToUtf8(mime->span()));
  if (!description->empty()) picture.description = sanitizeUtf8(description->span());
  picture.data = image->copy();
  return picture;
}

Status appendFlacPicture(Bytes& out, const TagPicture& picture) {
  std::string mime = picture.mimeType ? picture.mimeType->text() : std::string();
  if (auto latin1 = utf8ToLatin1(mime)) mime = std::move(*latin1);
  const std::string& description = picture.description ? *picture.description : std::string();
  constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // A longer image would make every later read of the file fail.
  if (picture.data.size() > kMaxPictureImageLength) return fail(errors::kTooMuchData);
  if (mime.size() > kMax32 || description.size() > kMax32 || picture.data.size() > kMax32)
    return fail(ErrorKind::TooLarge, errors::kTooMuchData);

  ImageDimensions d = imageDimensions(picture.data);
  out.reserve(out.size() + 32 + mime.size() + description.size() + picture.data.size());
  ByteWriter body(std::move(out));
  body.u32be(picture.pictureType);
  body.u32be(static_cast<std::uint32_t>(mime.size())).text(mime);
  body.u32be(static_cast<std::uint32_t>(description.size())).text(description);
  body.u32be(d.width).u32be(d.height).u32be(d.depth).u32be(d.colours);
  body.u32be(static_cast<std::uint32_t>(picture.data.size())).bytes(picture.data);
  out = body.take();
  return {};
}

Result<Bytes> renderFlacPicture(const TagPicture& picture) {
  Bytes out;
  if (auto s = appendFlacPicture(out, picture); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace tw
