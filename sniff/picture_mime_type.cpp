#include <string>

#include "sniff/image_type.h"

namespace tw {

namespace {

// ASCII lower-casing is enough here: of the letters in the known texts, none
// is the lower case of a character outside ASCII, so a full Unicode
// lower-casing matches them exactly when this one does.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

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
