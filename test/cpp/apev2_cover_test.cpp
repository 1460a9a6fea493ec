// The front cover as an APEv2 binary item, and read-only items kept beside
// the new items of a save.
#include "metadata/tags/apev2/apev2_cover.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_read_only.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A part written as {0} is one zero byte, because braces pick the list constructor. That is how
// the cases below put the separator between file name and image.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A fixture that cannot be opened comes back as empty bytes, not as an error, which is why the
// first test asserts that its data is not empty.
Bytes image(const char* name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/images/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

ApeItem item(std::string key, std::uint32_t flags, std::string_view value) {
  return ApeItem{std::move(key), flags, bytesOf(value)};
}

// An item in a form that compares with == as a whole, so a list of them checks keys, flags, values
// and order at once. The value is a string built from both ends of the bytes, so zero bytes inside
// it survive.
struct Seen {
  std::string key;
  std::uint32_t flags;
  std::string value;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<ApeItem>& items) {
  std::vector<Seen> out;
  for (const auto& i : items) out.push_back({i.key, i.flags, std::string(i.value.begin(), i.value.end())});
  return out;
}

TEST(Apev2Cover, ReadsTheImageAfterTheFileNameWithItsSniffedType) {
  struct Case {
    const char* file;
    std::optional<PictureMimeType::Kind> kind;
  };
  // WebP stands for an image whose type is not recognised: the picture is still returned with its
  // bytes, but without a MIME type.
  const std::vector<Case> cases{{"cover.jpg", PictureMimeType::Kind::Jpeg},  {"cover.png", PictureMimeType::Kind::Png},
                                {"cover.gif", PictureMimeType::Kind::Gif},   {"cover.bmp", PictureMimeType::Kind::Bmp},
                                {"cover.tiff", PictureMimeType::Kind::Tiff}, {"cover.webp", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes data = image(c.file);
    ASSERT_FALSE(data.empty());
    // The name is whatever the writer chose; only the first zero byte ends it.
    auto picture = pictureFromApeCover(concat({bytesOf("Cover Art (Front).jpg"), {0}, data}));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pictureType, 3);
    EXPECT_FALSE(picture->description);
    EXPECT_EQ(picture->data, data);
    ASSERT_EQ(picture->mimeType.has_value(), c.kind.has_value());
    if (c.kind) {
      EXPECT_EQ(picture->mimeType->kind, *c.kind);
    }
  }
  // Zero bytes inside the image are image bytes.
  auto inner = pictureFromApeCover(bytesOf(std::string("a\0b\0c", 5)));
  ASSERT_TRUE(inner);
  // The explicit lengths matter: a string made from the bare literal would end at its first zero
  // byte. Of the five bytes a, 0, b, 0, c, the first zero ends the name "a" and the remaining
  // three are the image.
  EXPECT_EQ(inner->data, bytesOf(std::string("b\0c", 3)));
  EXPECT_FALSE(inner->mimeType);
  // An empty image is a picture of no bytes; no zero byte at all is no picture.
  EXPECT_TRUE(pictureFromApeCover(bytesOf(std::string("x\0", 2))));
  EXPECT_FALSE(pictureFromApeCover(bytesOf("no separator")));
  EXPECT_FALSE(pictureFromApeCover(Bytes{}));
}

TEST(Apev2Cover, WritesAFileNameWithTheExtensionOfTheMimeType) {
  using Kind = PictureMimeType::Kind;
  struct Case {
    std::optional<PictureMimeType> mime;
    const char* name;
  };
  const std::vector<Case> cases{
      {PictureMimeType{Kind::Jpeg, {}}, "cover.jpg"},
      {PictureMimeType{Kind::Png, {}}, "cover.png"},
      {PictureMimeType{Kind::Gif, {}}, "cover.gif"},
      {PictureMimeType{Kind::Bmp, {}}, "cover.bmp"},
      {PictureMimeType{Kind::Tiff, {}}, "cover.tiff"},
      {PictureMimeType{Kind::Other, "image/webp"}, "cover"},
      {std::nullopt, "cover"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The description has no place in the item, so "ignored" must not show up in the value. The
    // zero byte inside the image data is written as it is, since a reader splits at the first zero
    // only.
    TagPicture picture{3, c.mime, std::string("ignored"), {1, 0, 2}};
    EXPECT_EQ(apeCoverValue(picture), concat({bytesOf(c.name), {0}, {1, 0, 2}}));
  }
  // Letter case does not matter, but the whole key must match: in the conversion test below,
  // "Cover Art (Front) text" stays an ordinary text item.
  EXPECT_TRUE(isApeFrontCoverKey("cover art (FRONT)"));
  EXPECT_FALSE(isApeFrontCoverKey("Cover Art (Back)"));
}

TEST(Apev2Cover, ConversionTurnsTheFrontCoverItemIntoAPicture) {
  const Bytes jpeg = image("cover.jpg");
  const Bytes stored = concat({bytesOf("Cover Art (Front).jpg"), {0}, jpeg});
  // Four items go in, and only the second becomes a picture. The others check the neighbours of
  // that rule: a plain text item, a binary item under the back cover key, and a text item whose
  // key merely begins like the front cover's.
  std::vector<ApeItem> items{item("Title", 0, "T"), ApeItem{"Cover Art (Front)", kApeTypeBinary, stored},
                             ApeItem{"Cover Art (Back)", kApeTypeBinary, concat({bytesOf("b.png"), {0}, {7}})},
                             item("Cover Art (Front) text", 0, "a text item stays text")};
  GenericTag tag = genericFromApe(items);
  ASSERT_EQ(tag.pictures.size(), 1u);
  EXPECT_EQ(tag.pictures[0].pictureType, 3);
  EXPECT_EQ(tag.pictures[0].data, jpeg);
  ASSERT_TRUE(tag.pictures[0].mimeType);
  EXPECT_EQ(tag.pictures[0].mimeType->kind, PictureMimeType::Kind::Jpeg);
  // The front cover has left the item list, so it is not held twice; otherwise a save could write
  // both the item and the picture.
  ASSERT_EQ(tag.items.size(), 3u);
  EXPECT_EQ(tag.items[1].key, ItemKey::other("Cover Art (Back)"));
  EXPECT_EQ(tag.items[1].value.kind, ValueKind::Bytes);

  // Written back untouched, the cover keeps the name it was stored with; the
  // back cover stays a binary item, written back as it was.
  EXPECT_EQ(seen(apeFromGeneric(tag)),
            (std::vector<Seen>{{"Title", 0, "T"},
                               {"Cover Art (Back)", 2, std::string("b.png\0\7", 7)},
                               {"Cover Art (Front) text", 0, "a text item stays text"},
                               {"Cover Art (Front)", 2, std::string(stored.begin(), stored.end())}}));

  // A new cover replaces it under our own file name.
  const Bytes png = image("cover.png");
  // The whole picture is replaced, so nothing of the stored name "Cover Art (Front).jpg" may
  // remain: the name now follows from the PNG type.
  tag.pictures[0] = TagPicture{3, PictureMimeType{PictureMimeType::Kind::Png, {}}, std::nullopt, png};
  auto written = apeFromGeneric(tag);
  ASSERT_EQ(written.size(), 4u);
  // The cover comes after the three remaining items, although it was second in the tag that was
  // read.
  EXPECT_EQ(written[3].key, "Cover Art (Front)");
  EXPECT_EQ(written[3].flags, kApeTypeBinary);
  EXPECT_EQ(written[3].value, concat({bytesOf("cover.png"), {0}, png}));
}

TEST(Apev2Cover, SavingWritesOneFrontCoverAfterTheNumberPairs) {
  // The track number is put first in the tag to show that it is written after the album: number
  // pairs follow the plain items, and the cover follows them.
  GenericTag tag = test::textTag(TagFormat::ApeTag, {{Key::TrackNumber, "3"}, {Key::Album, "A"}});
  // A front-cover item that is no picture (it has no zero byte) gives way to the picture.
  tag.items.push_back(TagItem::of(ItemKey::other("COVER ART (FRONT)"), ItemValue::ofBytes(bytesOf("junk"))));
  tag.pictures.push_back(TagPicture{4, std::nullopt, std::nullopt, {9}});  // not a front cover: not stored
  tag.pictures.push_back(TagPicture{3, PictureMimeType{PictureMimeType::Kind::Gif, {}}, std::nullopt, {1}});
  tag.pictures.push_back(TagPicture{3, std::nullopt, std::nullopt, {2}});  // the first front cover wins
  // One cover is left of three pictures and one item under the same key: the GIF, the first with
  // picture type 3. Its value is 11 bytes long: nine for "cover.gif", the zero byte, and one byte
  // of image.
  EXPECT_EQ(seen(apeFromGeneric(tag)),
            (std::vector<Seen>{
                {"Album", 0, "A"}, {"Track", 0, "3"}, {"Cover Art (Front)", 2, std::string("cover.gif\0\1", 11)}}));

  // Without a picture, the item that is no picture is written back as it stands.
  tag.pictures.clear();
  // With no picture to replace it, the item keeps its own spelling of the key and its place among
  // the plain items, so it now stands before the track number instead of at the end.
  EXPECT_EQ(seen(apeFromGeneric(tag)),
            (std::vector<Seen>{{"Album", 0, "A"}, {"COVER ART (FRONT)", 2, "junk"}, {"Track", 0, "3"}}));
}

TEST(Apev2ReadOnly, ReadOnlyItemsStandBesideTheNewItems) {
  // The lowest flag bit marks an item as read-only: 1 is a read-only text, and 3 is the binary
  // type, 2, with that bit set.
  const std::vector<ApeItem> readOnly{item("Title", 1, "locked"), item("Pic", 3, "b")};
  struct Case {
    const char* name;
    std::vector<ApeItem> fresh;
    std::vector<Seen> expected;
  };
  // A read-only item whose key is not among the new items goes in front; one whose key is there
  // takes that place. In the third case "TITLE" and "title" both give way to the single locked
  // "Title", which stands after "Album" where they were, while "Pic" has no counterpart and moves
  // to the front. In the last case both keys are found, so the order stays.
  const std::vector<Case> cases{
      {"a clear keeps them alone", {}, {{"Title", 1, "locked"}, {"Pic", 3, "b"}}},
      {"new items follow them",
       {item("Album", 0, "new"), item("Artist", 0, "a")},
       {{"Title", 1, "locked"}, {"Pic", 3, "b"}, {"Album", 0, "new"}, {"Artist", 0, "a"}}},
      {"a new item of their key gives way, letter case aside",
       {item("Album", 0, "new"), item("TITLE", 0, "mine"), item("title", 0, "again")},
       {{"Pic", 3, "b"}, {"Album", 0, "new"}, {"Title", 1, "locked"}}},
      {"an unchanged tag keeps its order",
       {item("Artist", 0, "a"), item("Title", 1, "locked"), item("Pic", 3, "b")},
       {{"Artist", 0, "a"}, {"Title", 1, "locked"}, {"Pic", 3, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seen(keepReadOnlyItems(readOnly, c.fresh)), c.expected);
  }
  // Without read-only items the new list passes through unchanged.
  EXPECT_EQ(seen(keepReadOnlyItems({}, {item("Album", 0, "x")})), (std::vector<Seen>{{"Album", 0, "x"}}));
}

}  // namespace
}  // namespace tw
