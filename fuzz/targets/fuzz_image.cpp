// libFuzzer target: the image sniffer and the cover write. The input is the
// bytes of an image; it is sniffed, then written as the cover of a small real
// file of each tag family and read back: a cover write that succeeds must
// give back exactly these bytes, and one that fails must fail with a cover
// write text.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "sniff/image_type.h"
#include "src/util/messages.h"
#include "src/util/operations.h"
#include "src/util/picture_mime_type.h"

namespace {

// One carrier per tag format that can hold a picture.
constexpr const char* kCarriers[] = {"mpeg/no-tags.mp3", "flac/streaminfo-only.flac", "ogg/no-fields.ogg",
                                     "mp4/no-udta.m4a",  "ape/no-tags.ape",            "wav/plain.wav"};

std::vector<tw::Bytes>& carriers() {
  static std::vector<tw::Bytes> files;
  return files;
}

[[noreturn]] void finding(const std::string& carrier, const std::string& what) {
  std::fprintf(stderr, "violation: cover write on %s: %s\n", carrier.c_str(), what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : kCarriers) {
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "missing carrier %s\n", name);
      std::abort();
    }
    carriers().emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tw::ByteSpan image(data, size);
  const auto sniffed = tw::detectImageType(image);
  const tw::PictureMimeType chosen = tw::choosePictureMimeType(image, std::nullopt);
  if (sniffed && chosen.text() != *sniffed && !chosen.text().empty()) {
    // The chosen type follows the bytes whenever they name a known type.
    const std::string known[] = {"image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif"};
    for (const std::string& k : known)
      if (*sniffed == k) finding("-", "sniffed " + k + " but chose " + chosen.text());
  }
  for (std::size_t i = 0; i < carriers().size(); ++i) {
    const std::string carrier = kCarriers[i];
    auto written = tw::writeCoverImageToBytes(carriers()[i], image);
    if (!written) {
      if (written.error().message.rfind(tw::messages::kWriteCover, 0) != 0) finding(carrier, "fails with " + written.error().message);
      continue;
    }
    auto cover = tw::readCoverImageFromBytes(*written);
    if (!cover) finding(carrier, "the output does not read back: " + cover.error().message);
    if (!*cover || **cover != tw::Bytes(image.begin(), image.end())) finding(carrier, "the output holds another cover");
  }
  return 0;
}
