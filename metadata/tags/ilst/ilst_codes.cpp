/*
 * Maps picture MIME types to the type codes of cover data atoms and back, and recognises flag
 * items by exact name.
 */
#include "metadata/tags/ilst/ilst_codes.h"

#include <algorithm>

namespace tw::ilst {

bool isFlagItem(std::string_view name) {
  return std::find(std::begin(kFlagItems), std::end(kFlagItems), name) != std::end(kFlagItems);
}

std::optional<std::uint32_t> coverDataType(const PictureMimeType& mime) {
  using K = PictureMimeType::Kind;
  switch (mime.kind) {
    case K::Jpeg:
      return kJpeg;
    case K::Png:
      return kPng;
    case K::Gif:
      return kGif;
    case K::Bmp:
      return kBmp;
    case K::Tiff:
    case K::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PictureMimeType> coverMimeType(std::uint32_t dataType) {
  using K = PictureMimeType::Kind;
  switch (dataType) {
    case kJpeg:
      return PictureMimeType{K::Jpeg, {}};
    case kPng:
      return PictureMimeType{K::Png, {}};
    case kGif:
      return PictureMimeType{K::Gif, {}};
    case kBmp:
      return PictureMimeType{K::Bmp, {}};
    default:
      // Type 0 lands here too: such a cover reads as a picture without a MIME type, which
      // renderIlst writes with type 0 again.
      return std::nullopt;
  }
}

}  // namespace tw::ilst
