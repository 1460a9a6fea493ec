#include <string>

#include "sniff/image_type.h"

namespace tw {

namespace {

std::optional<PictureMimeType::Kind> knownImageKind(std::string_view mime) {
  using K = PictureMimeType::Kind;
  if (mime == "image/png") return K::Png;
  if (mime == "image/jpeg") return K::Jpeg;
  if (mime == "image/tiff") return K::Tiff;
  if (mime == "image/bmp") return K::Bmp;
  if (mime == "image/gif") return K::Gif;
  return std::nullopt;
}

// ASCII lower-casing is enough: no other character lower-cases to a plain
// ASCII letter, so it matches the known texts exactly when a full Unicode
// lower-casing would.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

PictureMimeType choosePictureMimeType(ByteSpan bytes, const std::optional<std::string>& mimeType) {
  using K = PictureMimeType::Kind;
  if (auto sniffed = detectImageType(bytes))
    if (auto kind = knownImageKind(*sniffed)) return {*kind, {}};
  if (!mimeType) return {K::Jpeg, {}};
  const std::string lower = asciiLower(*mimeType);
  if (lower == "image/jpg") return {K::Jpeg, {}};
  if (auto kind = knownImageKind(lower)) return {*kind, {}};
  return {K::Other, *mimeType};
}

}  // namespace tw
