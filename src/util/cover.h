#pragma once
// The record's image and the tag's front-cover pictures.

#include "metadata/tag_model.h"
#include "src/util/api_record.h"

namespace tw {

/// The picture type of the front cover in the ID3v2 picture-type list.
inline constexpr std::uint8_t kFrontCover = 3;
/// The picture type "Other".
inline constexpr std::uint8_t kOtherPicture = 0;

/// The first front-cover picture in list order; with none, the first picture
/// of type "Other"; nullptr when there is neither.
const TagPicture* selectCover(const GenericTag& tag);

/// The image of a picture: a copy of its bytes, the MIME text of the five
/// known kinds only, and its description when it has a non-empty one.
ApiImage imageFromPicture(const TagPicture& picture);

/// Removes what selectCover would return (every front cover, or, with none,
/// that one type-"Other" picture) and puts a new front cover, built from the
/// image, at the first place of the list; the other pictures keep their
/// order behind it.
void replaceCover(GenericTag& tag, const ApiImage& image);

}  // namespace tw
