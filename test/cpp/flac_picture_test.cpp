/*
 * Checks the binary picture block used by FLAC and Vorbis comments, together with the image size
 * reader and the Base64 coding in which such blocks can be stored as text. Tiny PNG and JPEG
 * images are built by hand, so that each header field is known. renderFlacPicture fills in the
 * size and colour fields from the image bytes through imageDimensions, and parseFlacPicture reads
 * a block back. The tests compare exact bytes, round trips and the error texts for broken input.
 */
#include "metadata/tags/vorbis/flac_picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "metadata/core/base64.h"
#include "metadata/core/byte_writer.h"
#include "metadata/tags/vorbis/image_dimensions.h"

namespace tw {
namespace {

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes cut(Bytes bytes, std::size_t size) {
  // Sets the size outright, so a value above the present size would pad with zeros instead of
  // cutting.
  bytes.resize(size);
  return bytes;
}

// A PNG holding just the chunks the dimensions come from (CRCs are not checked).
Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t bitDepth, std::uint8_t colourType,
          std::uint32_t paletteEntries = 0) {
  ByteWriter out;
  // These are the 8 signature bytes; the chunks follow, each made of a length, a name, data and a
  // CRC.
  out.u8(0x89).text("PNG\r\n\x1a\n");
  out.u32be(13).text("IHDR").u32be(w).u32be(h).u8(bitDepth).u8(colourType).zeros(3).u32be(0);
  // A chunk that says nothing about the dimensions, placed before the palette so that a reader has
  // to step over it by its length.
  out.u32be(1).text("gAMA").u8(0).u32be(0);
  // A palette entry takes 3 bytes, so 7 entries give a length of 21, and the reader has to divide
  // it by 3 to get the count back.
  if (paletteEntries) out.u32be(paletteEntries * 3).text("PLTE").zeros(paletteEntries * 3).u32be(0);
  out.u32be(0).text("IDAT").u32be(0);
  return out.take();
}

// A JPEG with an APP0 segment and then the frame header of `sof`.
Bytes jpeg(std::uint8_t sof, std::uint16_t w, std::uint16_t h, std::uint8_t precision, std::uint8_t components) {
  ByteWriter out;
  // The start marker, then a segment to be skipped. Its length of 4 counts the two length bytes
  // themselves and two bytes of data.
  out.u8(0xFF).u8(0xD8).u8(0xFF).u8(0xE0).u16be(4).u16be(0);
  // The length covers itself (2), the precision (1), height and width (4), the component count (1)
  // and 3 bytes for each component, so 17 for three. Height comes before width here, the reverse
  // of PNG.
  out.u8(0xFF).u8(sof).u16be(static_cast<std::uint16_t>(8 + 3 * components)).u8(precision).u16be(h).u16be(w);
  out.u8(components).zeros(3u * components);
  out.u8(0xFF).u8(0xDA);
  return out.take();
}

// The third value is bits for a whole pixel: depth times channels, so 16-bit grey with alpha gives
// 32 and 12-bit grey JPEG gives 12. A palette image keeps its index depth, and it alone has a
// colour count. Anything not understood gives four zeros, as does a PNG cut at byte 20, just after
// its width.
TEST(ImageDimensions, FollowThePngAndJpegHeaders) {
  struct Case {
    const char* what;
    Bytes image;
    ImageDimensions expected;
  };
  const Case cases[] = {
      {"grey 8", png(3, 5, 8, 0), {3, 5, 8, 0}},
      {"RGB 8", png(16, 9, 8, 2), {16, 9, 24, 0}},
      {"palette 4-bit, 7 entries", png(2, 2, 4, 3, 7), {2, 2, 4, 7}},
      {"grey+alpha 16", png(1, 1, 16, 4), {1, 1, 32, 0}},
      {"RGBA 8", png(640, 480, 8, 6), {640, 480, 32, 0}},
      {"JPEG SOF0 colour", jpeg(0xC0, 300, 200, 8, 3), {300, 200, 24, 0}},
      {"JPEG SOF2 grey 12-bit", jpeg(0xC2, 7, 9, 12, 1), {7, 9, 12, 0}},
      {"JPEG SOF1 is not read", jpeg(0xC1, 7, 9, 8, 3), {0, 0, 0, 0}},
      {"ffmpeg PNG", fixture("images/cover.png"), {16, 16, 24, 0}},
      {"ffmpeg JPEG", fixture("images/cover.jpg"), {16, 16, 24, 0}},
      {"GIF", fixture("images/cover.gif"), {0, 0, 0, 0}},
      {"PNG cut inside IHDR", cut(png(3, 5, 8, 0), 20), {0, 0, 0, 0}},
      {"empty", {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(imageDimensions(c.image), c.expected) << c.what;
}

TEST(FlacPicture, RendersTheExactBody) {
  TagPicture picture;
  picture.pictureType = 3;
  picture.mimeType = PictureMimeType{PictureMimeType::Kind::Png, {}};
  picture.description = "front";
  picture.data = png(2, 3, 8, 6);

  // The expected body is written field by field: type, MIME text and description with their
  // lengths, then width 2, height 3, depth 4 * 8 = 32, no palette, and the image with its length.
  ByteWriter expected;
  expected.u32be(3).u32be(9).text("image/png").u32be(5).text("front");
  expected.u32be(2).u32be(3).u32be(32).u32be(0);
  expected.u32be(static_cast<std::uint32_t>(picture.data.size())).bytes(picture.data);
  auto body = renderFlacPicture(picture);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, expected.view());

  auto back = parseFlacPicture(ByteView(*body));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pictureType, 3);
  EXPECT_EQ(back->mimeType, picture.mimeType);
  EXPECT_EQ(back->description, "front");
  EXPECT_EQ(back->data, picture.data);
}

TEST(FlacPicture, NoMimeTypeOrDescriptionGivesEmptyTexts) {
  TagPicture picture;
  picture.data = {1, 2, 3};
  auto body = renderFlacPicture(picture);
  ASSERT_TRUE(body);
  ByteWriter expected;
  // Three bytes are no known image, so the four dimension fields, 16 bytes in all, are zero and
  // the block is still valid.
  expected.u32be(0).u32be(0).u32be(0).zeros(16).u32be(3).u8(1).u8(2).u8(3);
  EXPECT_EQ(*body, expected.view());

  auto back = parseFlacPicture(ByteView(*body));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->mimeType);
  EXPECT_FALSE(back->description);
}

// A type of 300 doesn't fit a byte and becomes 0, not the 44 that cutting it to 8 bits would give.
// Bytes after the stated image length are ignored.
TEST(FlacPicture, ReadsOtherMimeTextsAndOutOfRangeTypes) {
  ByteWriter body;
  body.u32be(300).u32be(10).text("image/webp").u32be(0).zeros(16).u32be(1).u8(7).text("trailing");
  auto picture = parseFlacPicture(ByteView(body.view()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pictureType, 0);
  ASSERT_TRUE(picture->mimeType);
  EXPECT_EQ(picture->mimeType->text(), "image/webp");
  EXPECT_EQ(picture->data, Bytes{7});
}

TEST(FlacPicture, BrokenBodiesFailWithTheirTexts) {
  // Lets the claimed image length differ from the bytes that follow. The fixed part takes 32
  // bytes, so a cut at 31 leaves the length field itself incomplete.
  auto withImageLength = [](std::uint32_t length, std::size_t present) {
    ByteWriter b;
    b.u32be(3).u32be(0).u32be(0).zeros(16).u32be(length).zeros(present);
    return b.take();
  };
  struct Case {
    const char* what;
    Bytes body;
    const char* message;
  };
  ByteWriter mimePastEnd;
  mimePastEnd.u32be(3).u32be(100).text("image/png");
  ByteWriter descriptionPastEnd;
  descriptionPastEnd.u32be(3).u32be(0).u32be(0xFFFFFFFF).text("x");
  // The limit is tested before the bytes present: 2^24 is allowed and fails for lack of data,
  // while one more is refused as too much, though both bodies hold just 10 bytes.
  const Case cases[] = {
      {"empty", {}, errors::kBadPictureData},
      {"MIME length past the end", mimePastEnd.take(), errors::kBadPictureData},
      {"description length past the end", descriptionPastEnd.take(), errors::kBadPictureData},
      {"cut before the image length", cut(withImageLength(0, 0), 31), errors::kBadPictureData},
      {"image of 2^24 bytes claimed, 10 present", withImageLength(1u << 24, 10), errors::kBadPictureData},
      {"image of 2^24 + 1 bytes", withImageLength((1u << 24) + 1, 10), errors::kTooMuchData},
      {"image length 0xFFFFFFFF", withImageLength(0xFFFFFFFF, 0), errors::kTooMuchData},
  };
  for (const Case& c : cases) {
    auto picture = parseFlacPicture(ByteView(c.body));
    ASSERT_FALSE(picture) << c.what;
    EXPECT_EQ(picture.error().message, c.message) << c.what;
  }
}

// Writing has the same inclusive limit as reading, so a block that was written can be read back.
TEST(FlacPicture, AnImageNoReaderWouldTakeBackIsNotRendered) {
  TagPicture largest;
  largest.data.assign(kMaxPictureImageLength, 0);
  auto body = renderFlacPicture(largest);
  ASSERT_TRUE(body);
  EXPECT_TRUE(parseFlacPicture(ByteView(*body)));
  TagPicture tooLarge;
  tooLarge.data.assign(kMaxPictureImageLength + 1, 0);
  auto refused = renderFlacPicture(tooLarge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, errors::kTooMuchData);
}

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Encode(bytes), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes) << encoded;
  }
  // All byte values in one run. As 256 is 85 * 3 + 1, the last group holds a single byte and ends
  // in "==", and the text also uses both "+" and "/".
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = base64Encode(all);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
  EXPECT_EQ(base64Decode(text), all);
}

TEST(Base64, AcceptsMissingPaddingAndRefusesBrokenText) {
  EXPECT_EQ(base64Decode("Zm8"), (Bytes{'f', 'o'}));
  EXPECT_EQ(base64Decode("Zg"), (Bytes{'f'}));
  // A lone digit carries 6 bits, too few for a byte. Padding may be left out completely but not in
  // part, nothing may follow it, and line breaks and the URL-safe digits "-" and "_" are refused.
  for (const char* bad : {"Z", "Zm9vY", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
  // Every byte outside the alphabet, at each place of a group and in the
  // digits left after the last whole group, makes the text refused.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string good = base64Encode(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});  // 18 digits, "=="
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool inAlphabet = alphabet.find(c) != std::string::npos;
    // Places 0 to 3 are the four positions of a group, 8 and 13 lie in later groups, and 16 and 17
    // come after the four whole groups.
    for (std::size_t at : {0u, 1u, 2u, 3u, 8u, 13u, 16u, 17u}) {
      std::string text = good;
      text[at] = c;
      if (inAlphabet)
        EXPECT_TRUE(base64Decode(text)) << b << " at " << at;
      else
        EXPECT_FALSE(base64Decode(text)) << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tw
