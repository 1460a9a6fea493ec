#include "metadata/tags/vorbis/image_dimensions.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "metadata/core/byte_view.h"

namespace tw {

namespace {

/// PNG chunks walked looking for IHDR and PLTE before giving up.
constexpr std::size_t kMaxPngChunks = 64;
/// JPEG segments walked looking for a frame header before giving up.
constexpr std::size_t kMaxJpegSegments = 1024;

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t pngChannels(std::uint8_t colourType) {
  switch (colourType) {
    case 0:
      return 1;  // grey
    case 2:
      return 3;  // RGB
    case 3:
      return 1;  // palette index
    case 4:
      return 2;  // grey + alpha
    case 6:
      return 4;  // RGBA
    default:
      return 0;
  }
}

ImageDimensions pngDimensions(ByteView png) {
  // The signature, then IHDR first of all chunks: length, "IHDR", width,
  // height, bit depth, colour type.
  if (!png.startsWith(12, "IHDR")) return {};
  auto width = png.u32be(16), height = png.u32be(20);
  auto bitDepth = png.u8(24), colourType = png.u8(25);
  if (!width || !height || !bitDepth || !colourType) return {};
  ImageDimensions d{*width, *height, std::uint32_t{*bitDepth} * pngChannels(*colourType), 0};
  if (*colourType != 3) return d;

  // An indexed image: PLTE holds three bytes per entry and comes before IDAT.
  std::size_t at = 8;
  for (std::size_t n = 0; n < kMaxPngChunks; ++n) {
    auto length = png.u32be(at);
    if (!length) break;
    if (png.startsWith(at + 4, "PLTE")) {
      d.colours = *length / 3;
      break;
    }
    if (png.startsWith(at + 4, "IDAT") || png.startsWith(at + 4, "IEND")) break;
    // length, type, data, CRC
    std::uint64_t next = std::uint64_t{at} + 12 + *length;
    if (next > png.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return d;
}

ImageDimensions jpegDimensions(ByteView jpeg) {
  std::size_t at = 2;  // after SOI
  for (std::size_t n = 0; n < kMaxJpegSegments; ++n) {
    auto marker = jpeg.u8(at), code = jpeg.u8(at + 1);
    if (!marker || !code || *marker != 0xFF) return {};
    if (*code == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    // Markers without a length: TEM, RSTn, SOI; EOI and SOS end the headers.
    if (*code == 0x01 || (*code >= 0xD0 && *code <= 0xD8)) {
      at += 2;
      continue;
    }
    if (*code == 0xD9 || *code == 0xDA) return {};
    auto length = jpeg.u16be(at + 2);
    if (!length || *length < 2) return {};
    if (*code == 0xC0 || *code == 0xC2) {
      // precision, height, width, components
      auto precision = jpeg.u8(at + 4);
      auto height = jpeg.u16be(at + 5), width = jpeg.u16be(at + 7);
      auto components = jpeg.u8(at + 9);
      if (!precision || !height || !width || !components) return {};
      return {*width, *height, std::uint32_t{*precision} * *components, 0};
    }
    at += 2 + std::size_t{*length};
  }
  return {};
}

}  // namespace

ImageDimensions imageDimensions(ByteSpan image) {
  ByteView view(image);
  if (view.size() >= sizeof kPngSignature &&
      std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.begin()))
    return pngDimensions(view);
  if (view.size() >= 3 && image[0] == 0xFF && image[1] == 0xD8 && image[2] == 0xFF) return jpegDimensions(view);
  return {};
}

}  // namespace tw
