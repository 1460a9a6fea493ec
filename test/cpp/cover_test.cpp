/*
 * Checks how one cover image is picked from a tag's picture list, how it is turned into the API's
 * image, and how a new image takes its place. Small tags are built in memory, with the first data
 * byte of each picture serving as its identity. selectCover reads the list, recordFromTag converts
 * the picture it finds, and replaceCover edits the list in place. The replacement cases then call
 * selectCover again, so the two functions must agree on which picture is the cover.
 */
#include "src/util/cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/util/record_from_tag.h"

namespace tw {
namespace {

using K = PictureMimeType::Kind;

// Builds a picture with three data bytes, of which only the first varies. It tells pictures of the
// same type apart, as in the two front covers 0xF1 and 0xF2.
TagPicture picture(std::uint8_t type, std::uint8_t firstByte, std::optional<PictureMimeType> mime = std::nullopt,
                   std::optional<std::string> description = std::nullopt) {
  TagPicture p;
  p.pictureType = type;
  p.mimeType = std::move(mime);
  p.description = std::move(description);
  p.data = {firstByte, 0x00, 0x01};
  return p;
}

GenericTag tagWith(std::vector<TagPicture> pictures) {
  GenericTag tag(TagFormat::Id3v2);
  tag.pictures = std::move(pictures);
  return tag;
}

/// (type, first data byte) of every picture, in list order.
std::vector<std::pair<int, int>> layout(const GenericTag& tag) {
  std::vector<std::pair<int, int>> out;
  // Empty data gives -1, which no real byte can equal, so a picture that lost its data can't match
  // an expected pair.
  for (const auto& p : tag.pictures) out.emplace_back(p.pictureType, p.data.empty() ? -1 : p.data[0]);
  return out;
}

// Type 3 wins wherever it stands; without one, the first picture of type 0 is taken. Types 4 and 8
// are no fallback, so a list holding just those has no cover.
TEST(CoverSelect, TakesTheFirstFrontCoverElseTheFirstOtherPicture) {
  struct Case {
    const char* name;
    std::vector<TagPicture> pictures;
    int expectedFirstByte;  // -1: no cover
  };
  const std::vector<Case> cases = {
      {"none", {}, -1},
      {"back then front", {picture(4, 0xB0), picture(3, 0xF0)}, 0xF0},
      {"back cover only", {picture(4, 0xB0)}, -1},
      {"artist photo and back cover only", {picture(8, 0x08), picture(4, 0xB0)}, -1},
      {"two front covers", {picture(3, 0xF1), picture(3, 0xF2)}, 0xF1},
      {"an other picture alone", {picture(0, 0x01)}, 0x01},
      {"the first other picture behind a back cover", {picture(4, 0xB0), picture(0, 0x01), picture(0, 0x02)}, 0x01},
      {"a front cover behind an other picture wins", {picture(0, 0x01), picture(3, 0xF0)}, 0xF0},
  };
  for (const auto& c : cases) {
    const GenericTag tag = tagWith(c.pictures);
    // The pointer leads into tag.pictures, so the tag has to outlive it and its list must not
    // change meanwhile.
    const TagPicture* got = selectCover(tag);
    EXPECT_EQ(got ? got->data[0] : -1, c.expectedFirstByte) << c.name;
  }
}

// The kind decides the MIME text, not the stored string: Kind::Other with "image/png" still reads
// back as none. A blank description such as " " is kept, as it is not empty.
TEST(CoverSelect, ConvertsOnlyTheFiveKnownMimeTypesAndANonEmptyDescription) {
  struct Case {
    std::optional<PictureMimeType> mime;
    std::optional<std::string> description;
    std::optional<std::string> expectedMime;
    std::optional<std::string> expectedDescription;
  };
  const std::vector<Case> cases = {
      {PictureMimeType{K::Png, {}}, std::nullopt, "image/png", std::nullopt},
      // An empty description reads back as none, like a missing one.
      {PictureMimeType{K::Jpeg, {}}, "", "image/jpeg", std::nullopt},
      {PictureMimeType{K::Tiff, {}}, "front", "image/tiff", "front"},
      {PictureMimeType{K::Bmp, {}}, " ", "image/bmp", " "},
      {PictureMimeType{K::Gif, {}}, std::nullopt, "image/gif", std::nullopt},
      {PictureMimeType{K::Other, "image/webp"}, std::nullopt, std::nullopt, std::nullopt},
      {PictureMimeType{K::Other, "image/png"}, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "d", std::nullopt, "d"},
  };
  for (const auto& c : cases) {
    GenericTag tag = tagWith({picture(3, 0x42, c.mime, c.description)});
    ApiAudioTags r = recordFromTag(tag);
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->data, (Bytes{0x42, 0x00, 0x01}));
    EXPECT_EQ(r.image->mimeType, c.expectedMime) << (c.mime ? c.mime->text() : "no mime");
    EXPECT_EQ(r.image->description, c.expectedDescription);
  }
}

// All type 3 pictures go; if there are none, the first type 0 picture goes instead. For example
// types 0, 3, 4, 3 become 3, 0, 4, while 4, 0, 8, 0 become 3, 4, 8, 0.
TEST(CoverReplace, PutsOneNewFrontCoverFirstAndKeepsTheOthersInOrder) {
  struct Case {
    const char* name;
    std::vector<TagPicture> before;
    std::vector<std::pair<int, int>> after;
  };
  const std::vector<Case> cases = {
      {"empty list", {}, {{3, 0x89}}},
      {"both front covers go",
       {picture(0, 0x01), picture(3, 0xF1), picture(4, 0x04), picture(3, 0xF2)},
       {{3, 0x89}, {0, 0x01}, {4, 0x04}}},
      {"front cover only", {picture(3, 0xF1)}, {{3, 0x89}}},
      {"an other picture alone is the one replaced", {picture(0, 0x01)}, {{3, 0x89}}},
      {"only the first other picture goes",
       {picture(4, 0x04), picture(0, 0x01), picture(8, 0x08), picture(0, 0x02)},
       {{3, 0x89}, {4, 0x04}, {8, 0x08}, {0, 0x02}}},
      {"with a front cover no other picture goes",
       {picture(0, 0x01), picture(3, 0xF1), picture(0, 0x02)},
       {{3, 0x89}, {0, 0x01}, {0, 0x02}}},
      {"no cover to replace: the others all stay", {picture(4, 0x04), picture(8, 0x08)}, {{3, 0x89}, {4, 0x04}, {8, 0x08}}},
  };
  // The eight bytes of the PNG signature are enough for the type to be recognised, so the
  // "image/jpeg" passed below must lose.
  const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& c : cases) {
    GenericTag tag = tagWith(c.before);
    replaceCover(tag, ApiImage{png, "image/jpeg", "sleeve"});
    EXPECT_EQ(layout(tag), c.after) << c.name;
    // Taken only after replaceCover, since a change to the vector could leave an earlier reference
    // dangling.
    const TagPicture& cover = tag.pictures.front();
    EXPECT_EQ(cover.mimeType, (PictureMimeType{K::Png, {}})) << "the bytes win over the given text";
    EXPECT_EQ(cover.description, "sleeve");
    EXPECT_EQ(cover.data, png);
    // Compares addresses, not contents: the picture selected has to be the very element at the
    // front.
    EXPECT_EQ(selectCover(tag), &cover);
  }
}

// When the bytes name no known type, the caller's text is stored as Kind::Other, and with no text
// the type falls back to JPEG.
TEST(CoverReplace, TakesTheGivenTextOrJpegWhenTheBytesAreNoKnownImage) {
  const Bytes webp{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  GenericTag tag(TagFormat::VorbisComment);
  replaceCover(tag, ApiImage{webp, "image/webp", std::nullopt});
  ApiAudioTags back = recordFromTag(tag);
  ASSERT_TRUE(back.image);
  EXPECT_EQ(tag.pictures.front().mimeType, (PictureMimeType{K::Other, "image/webp"}));
  EXPECT_EQ(back.image->mimeType, std::nullopt) << "another text reads back as no mimeType";
  EXPECT_EQ(back.image->description, std::nullopt);

  // The second call replaces the front cover the first one added, so the list stays at one
  // picture.
  replaceCover(tag, ApiImage{webp, std::nullopt, std::nullopt});
  ASSERT_EQ(tag.pictures.size(), 1u);
  EXPECT_EQ(tag.pictures.front().mimeType, (PictureMimeType{K::Jpeg, {}}));
}

}  // namespace
}  // namespace tw
