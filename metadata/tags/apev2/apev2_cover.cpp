/*
 * Converts between the value of an APEv2 front-cover item and a TagPicture. Reading and comparing
 * both split the value at its first zero byte, and writing puts that byte between a generated file
 * name and the image. The stored name is lost in the picture, so a save uses apeCoverHolds to find
 * a kept item whose value can be reused with its old name.
 */
#include "metadata/tags/apev2/apev2_cover.h"

#include <algorithm>
#include <string>

#include "metadata/core/ascii.h"
#include "sniff/image_type.h"

namespace tw {

namespace {

/// The bytes after the first zero byte, or none without one.
std::optional<ByteSpan> imageBytes(ByteSpan value) {
  // Only the first zero byte separates, so zeros within the image stay part of it. The result
  // points into value and is empty when that byte comes last.
  auto nul = std::find(value.begin(), value.end(), std::uint8_t{0});
  if (nul == value.end()) return std::nullopt;
  return value.subspan(static_cast<std::size_t>(nul - value.begin()) + 1);
}

std::string_view fileName(const std::optional<PictureMimeType>& mime) {
  using Kind = PictureMimeType::Kind;
  if (!mime) return "cover";
  switch (mime->kind) {
    case Kind::Jpeg:
      return "cover.jpg";
    case Kind::Png:
      return "cover.png";
    case Kind::Gif:
      return "cover.gif";
    case Kind::Bmp:
      return "cover.bmp";
    case Kind::Tiff:
      return "cover.tiff";
    case Kind::Other:
      break;
  }
  return "cover";
}

}  // namespace

bool isApeFrontCoverKey(std::string_view key) { return equalsIgnoringAsciiCase(key, kApeFrontCoverKey); }

std::optional<TagPicture> pictureFromApeCover(ByteSpan value) {
  auto image = imageBytes(value);
  if (!image) return std::nullopt;
  TagPicture picture;
  picture.pictureType = kApeFrontCoverType;
  // The sniffer names many types; a picture carries only the five it stores.
  if (auto mime = detectImageType(*image)) {
    // A type outside the five leaves mimeType unset, and apeCoverValue then writes plain "cover".
    auto type = PictureMimeType::fromText(*mime);
    if (type.kind != PictureMimeType::Kind::Other) picture.mimeType = std::move(type);
  }
  picture.data.assign(image->begin(), image->end());
  return picture;
}

Bytes apeCoverValue(const TagPicture& picture) {
  std::string_view name = fileName(picture.mimeType);
  Bytes value;
  value.reserve(name.size() + 1 + picture.data.size());
  value.insert(value.end(), name.begin(), name.end());
  value.push_back(0);
  value.insert(value.end(), picture.data.begin(), picture.data.end());
  return value;
}

bool apeCoverHolds(ByteSpan value, ByteSpan image) {
  auto held = imageBytes(value);
  return held && std::equal(held->begin(), held->end(), image.begin(), image.end());
}

}  // namespace tw
