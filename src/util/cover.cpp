#include "src/util/cover.h"

#include <algorithm>

#include "src/util/picture_mime_type.h"

namespace tw {

namespace {

/// Where the cover stands: the first front cover, else the first picture of
/// type "Other", which is how several encoders (lame's --ti, for one) store
/// the only picture they write; end() when there is neither.
template <class Pictures>
auto coverPosition(Pictures& pictures) {
  auto isType = [](std::uint8_t type) { return [type](const TagPicture& p) { return p.pictureType == type; }; };
  auto front = std::find_if(pictures.begin(), pictures.end(), isType(kFrontCover));
  if (front != pictures.end()) return front;
  return std::find_if(pictures.begin(), pictures.end(), isType(kOtherPicture));
}

}  // namespace

const TagPicture* selectCover(const GenericTag& tag) {
  auto it = coverPosition(tag.pictures);
  return it == tag.pictures.end() ? nullptr : &*it;
}

ApiImage imageFromPicture(const TagPicture& picture) {
  ApiImage image;
  image.data = picture.data;
  if (picture.mimeType && picture.mimeType->kind != PictureMimeType::Kind::Other)
    image.mimeType = picture.mimeType->text();
  // A picture stored with an empty description reads back without one, so a
  // cover written without a description reads back the same in every format.
  if (picture.description && !picture.description->empty()) image.description = picture.description;
  return image;
}

void replaceCover(GenericTag& tag, const ApiImage& image) {
  TagPicture cover;
  cover.pictureType = kFrontCover;
  cover.mimeType = choosePictureMimeType(image.data, image.mimeType);
  cover.description = image.description;
  cover.data = image.data;
  // What a read would have returned goes: every front cover, or, with none,
  // the one type-0 picture taken for the cover. Other pictures stay (a
  // second type-0 picture, a back cover, an artist photo).
  auto replaced = coverPosition(tag.pictures);
  if (replaced != tag.pictures.end() && replaced->pictureType == kOtherPicture)
    tag.pictures.erase(replaced);
  else
    std::erase_if(tag.pictures, [](const TagPicture& p) { return p.pictureType == kFrontCover; });
  tag.pictures.insert(tag.pictures.begin(), std::move(cover));
}

}  // namespace tw
