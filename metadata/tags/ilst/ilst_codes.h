#pragma once
// Data atom type codes and item names of the iTunes item list.

#include <cstdint>
#include <optional>
#include <string_view>

#include "metadata/tag_model.h"

namespace tw::ilst {

// Well-known data types (the low 24 bits of a data atom's type field).
inline constexpr std::uint32_t kImplicit = 0;
inline constexpr std::uint32_t kUtf8 = 1;
inline constexpr std::uint32_t kUtf16 = 2;
inline constexpr std::uint32_t kGif = 12;
inline constexpr std::uint32_t kJpeg = 13;
inline constexpr std::uint32_t kPng = 14;
inline constexpr std::uint32_t kSignedInteger = 21;
inline constexpr std::uint32_t kBmp = 27;

/// A data atom's header: size, "data", type, locale.
inline constexpr std::size_t kDataHeader = 16;
/// The version and flags that open "mean" and "name" atoms.
inline constexpr std::size_t kFullAtomFields = 4;

inline constexpr std::string_view kFreeform = "----";
inline constexpr std::string_view kCover = "covr";
inline constexpr std::string_view kGenreIndex = "gnre";

/// Flag items iTunes stores as a one-byte integer; they read as "0" or "1"
/// and are written back in that form.
inline constexpr std::string_view kFlagItems[] = {"cpil", "pgap", "pcst"};
bool isFlagItem(std::string_view name);

/// The covr data type of a picture's MIME type; nullopt for TIFF and other types.
std::optional<std::uint32_t> coverDataType(const PictureMimeType& mime);
/// The MIME type of a covr data type; nullopt for codes that name no image type.
std::optional<PictureMimeType> coverMimeType(std::uint32_t dataType);

}  // namespace tw::ilst
