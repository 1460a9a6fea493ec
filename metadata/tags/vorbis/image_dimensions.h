#pragma once
// The picture facts a FLAC PICTURE body records about its image, taken from
// the image itself: PNG from its IHDR and PLTE chunks, JPEG from its first
// SOF0 or SOF2 frame header.

#include <cstdint>

#include "common/bytes.h"

namespace tw {

struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// Bits per pixel: PNG bit depth times the channels of its colour type;
  /// JPEG sample precision times its components.
  std::uint32_t depth = 0;
  /// Palette entries of an indexed PNG; 0 for every other image.
  std::uint32_t colours = 0;
  bool operator==(const ImageDimensions&) const = default;
};

/// The dimensions of a PNG or JPEG image; all zero for any other data, or
/// when the header that holds them is missing or cut.
ImageDimensions imageDimensions(ByteSpan image);

}  // namespace tw
