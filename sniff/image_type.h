#pragma once
// Image type detection from leading bytes.

#include <optional>
#include <string>
#include <string_view>

#include "metadata/core/bytes.h"
#include "metadata/tag_model.h"

namespace tw {

/// The MIME text of the first signature that accepts the bytes, or none.
std::optional<std::string_view> detectImageType(ByteSpan bytes);

/// The bytes win when they are PNG, JPEG, TIFF, BMP or GIF; then the given
/// text (case-insensitive for the known ones, kept as given otherwise); then JPEG.
PictureMimeType choosePictureMimeType(ByteSpan bytes, const std::optional<std::string>& mimeType);

}  // namespace tw
