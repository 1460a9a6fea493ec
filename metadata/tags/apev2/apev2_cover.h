#pragma once
// The front cover in an APEv2 tag: the binary item "Cover Art (Front)" whose
// value is a file name, one zero byte, then the image bytes. Other readers
// (ffmpeg among them) recognise the picture by the file name's extension.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "metadata/tag_model.h"

namespace tw {

/// The key of the front-cover item.
inline constexpr std::string_view kApeFrontCoverKey = "Cover Art (Front)";
/// The picture type of a front cover (as in ID3v2 APIC).
inline constexpr std::uint8_t kApeFrontCoverType = 3;

/// Whether a key names the front-cover item (letter case aside).
bool isApeFrontCoverKey(std::string_view key);

/// The picture a front-cover item's value holds: type 3, no description, the
/// bytes after the first zero byte, the MIME type the image bytes show (none
/// when they are not PNG, JPEG, TIFF, BMP or GIF). None when the value holds
/// no zero byte.
std::optional<TagPicture> pictureFromApeCover(ByteSpan value);

/// The value of a front-cover item for a picture: "cover." and the extension
/// of its MIME type (jpg, png, gif, bmp, tiff; plain "cover" for any other),
/// one zero byte, the image bytes.
Bytes apeCoverValue(const TagPicture& picture);

/// Whether an item value holds exactly these image bytes after its first zero
/// byte, so that writing it back keeps the file name it was stored with.
bool apeCoverHolds(ByteSpan value, ByteSpan image);

}  // namespace tw
