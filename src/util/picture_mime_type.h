#pragma once
// The MIME type a picture is stored with, chosen from its bytes and the
// caller's text.

#include <optional>
#include <string>

#include "common/bytes.h"
#include "metadata/tag_model.h"

namespace tw {

/// The bytes win when they are PNG, JPEG, TIFF, BMP or GIF; then the given
/// text (case-insensitive for the known ones, kept as given otherwise); then JPEG.
PictureMimeType choosePictureMimeType(ByteSpan bytes, const std::optional<std::string>& mimeType);

}  // namespace tw
