#include "src/util/cover.h"

#include <algorithm>

#include "sniff/image_type.h"

namespace tw {

const TagPicture* selectCover(const GenericTag& tag) {
  auto it = std::find_if(tag.pictures.begin(), tag.pictures.end(),
                         [](const TagPicture& p) { return p.pictureType == kFrontCover; });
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
  std::erase_if(tag.pictures, [](const TagPicture& p) { return p.pictureType == kFrontCover; });
  // The picture that stood first stays, behind the new cover.
  tag.pictures.insert(tag.pictures.begin(), std::move(cover));
}

}  // namespace tw
