#pragma once
// The record's image and the tag's front-cover pictures.

#include "metadata/tag_model.h"
#include "src/util/api_record.h"

namespace tw {

/// The picture type of the front cover in the ID3v2 picture-type list.
inline constexpr std::uint8_t kFrontCover = 3;

/// The first front-cover picture in list order, or nullptr.
const TagPicture* selectCover(const GenericTag& tag);

/// The image of a picture: a copy of its bytes, the MIME text of the five
/// known kinds only, and its description when it has a non-empty one.
ApiImage imageFromPicture(const TagPicture& picture);

/// Removes every front cover and puts a new one, built from the image, at the
/// first place of the list; the other pictures keep their order behind it.
void replaceCover(GenericTag& tag, const ApiImage& image);

}  // namespace tw
