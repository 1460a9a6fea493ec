#include "src/util/picture_mime_type.h"

#include "metadata/core/ascii.h"
#include "sniff/image_type.h"

namespace tw {

// ASCII lower-casing is enough for the given text: of the letters in the
// known texts, none is the lower case of a character outside ASCII, so a full
// Unicode lower-casing matches them exactly when this one does.
PictureMimeType choosePictureMimeType(ByteSpan bytes, const std::optional<std::string>& mimeType) {
  using K = PictureMimeType::Kind;
  // Only the five known image types count; any other first match (an
  // executable, an e-book, WebP) falls through to the given text.
  if (auto sniffed = detectImageType(bytes)) {
    PictureMimeType known = PictureMimeType::fromText(*sniffed);
    if (known.kind != K::Other) return known;
  }
  if (!mimeType) return {K::Jpeg, {}};
  PictureMimeType given = PictureMimeType::fromText(asciiLower(*mimeType));
  if (given.kind != K::Other) return given;
  return {K::Other, *mimeType};
}

}  // namespace tw
