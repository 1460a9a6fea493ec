/*
 * Checks reading Vorbis comments into tags and writing tags back as fields, pictures included.
 * Most tests build a body with comment(), parse it with read(), and compare either the flattened
 * items or the fields that would be written. The vendor string takes part in this: without an
 * ENCODER field it adds an encoder item, so tests that are not about it put an ENCODER field in
 * their input or expect the extra item. Broken bodies go to the reader directly, since read()
 * counts a failure as a test failure.
 */
#include "metadata/tags/vorbis/vorbis_comment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "metadata/core/base64.h"
#include "metadata/core/byte_writer.h"
#include "metadata/tags/vorbis/flac_picture.h"
#include "metadata/tags/vorbis/image_dimensions.h"
#include "test/cpp/scratch_folder.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

// The body is the vendor's length and text, the field count, then each field's length and text,
// with every number a little-endian 32-bit value. No framing byte is added, and the fields go in
// unchecked, so a test can pass names or values that a reader must refuse.
Bytes comment(std::string_view vendor, const std::vector<std::string>& fields) {
  ByteWriter out;
  out.u32le(static_cast<std::uint32_t>(vendor.size())).text(vendor).u32le(static_cast<std::uint32_t>(fields.size()));
  for (const std::string& f : fields) out.u32le(static_cast<std::uint32_t>(f.size())).text(f);
  return out.take();
}

// A failed read is recorded and an empty tag returned, so the calling test goes on and its own
// comparisons fail too instead of crashing.
GenericTag read(const Bytes& body) {
  auto tag = readVorbisComment(ByteView(body));
  EXPECT_TRUE(tag) << (tag ? "" : tag.error().message);
  return tag ? std::move(*tag) : GenericTag(TagFormat::VorbisComment);
}

// The order of the items is kept, so comparisons with the result also check the order in which
// fields were read.
std::vector<std::pair<ItemKey, std::string>> itemsOf(const GenericTag& tag) {
  std::vector<std::pair<ItemKey, std::string>> out;
  for (const TagItem& item : tag.items) out.emplace_back(item.key, item.value.text);
  return out;
}

using Items = std::vector<std::pair<ItemKey, std::string>>;

TEST(VorbisComment, RendersTheExactBytes) {
  GenericTag tag = test::textTag(TagFormat::VorbisComment, {{Key::TrackTitle, "Tone"}, {Key::TrackNumber, "3"}});
  auto body = renderVorbisComment(tag, "ref", VorbisPictures::Omitted, false);
  ASSERT_TRUE(body);
  // The lengths count name, equals sign and value: "TITLE=Tone" is 5 + 1 + 4 = 10 and
  // "TRACKNUMBER=3" is 11 + 1 + 1 = 13. The 2 after the vendor is the field count.
  const std::uint8_t expected[] = {3, 0,   0,   0,   'r', 'e', 'f', 2,   0,   0,   0,   10,  0,   0,
                                   0, 'T', 'I', 'T', 'L', 'E', '=', 'T', 'o', 'n', 'e', 13,  0,   0,
                                   0, 'T', 'R', 'A', 'C', 'K', 'N', 'U', 'M', 'B', 'E', 'R', '=', '3'};
  EXPECT_EQ(*body, Bytes(std::begin(expected), std::end(expected)));

  // With the last argument true a framing byte of 1 closes the body. An empty tag then takes 4
  // bytes of vendor length, 4 of field count and that one byte.
  auto framed = renderVorbisComment(GenericTag(TagFormat::VorbisComment), "", VorbisPictures::AsFields, true);
  ASSERT_TRUE(framed);
  EXPECT_EQ(*framed, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// Names match in any letter case and some have a second spelling, so TOTALTRACKS comes back as
// TRACKTOTAL. A field is split at its first equals sign, which leaves "x=y" as the comment's
// value. Fields without an equals sign or without a name are dropped. An empty value is kept as an
// item but not written, which is why GENRE is absent from the second list.
TEST(VorbisComment, ReadsFieldsThroughTheTableAndWritesTheTableNames) {
  GenericTag tag =
      read(comment("vendor", {"title=Tone", "Artist=A", "artists=A, B", "TOTALTRACKS=12", "totaldiscs=2", "date=2024",
                              "MOOD=calm", "noequals", "=nameless", "Comment=x=y", "GENRE="}));
  EXPECT_EQ(itemsOf(tag), (Items{{Key::TrackTitle, "Tone"},
                                 {Key::TrackArtist, "A"},
                                 {Key::TrackArtists, "A, B"},
                                 {Key::TrackTotal, "12"},
                                 {Key::DiscTotal, "2"},
                                 {Key::RecordingDate, "2024"},
                                 {ItemKey::other("MOOD"), "calm"},
                                 {Key::Comment, "x=y"},
                                 {Key::Genre, ""},
                                 {Key::Encoder, "vendor"}}));
  EXPECT_EQ(vorbisTextFields(tag),
            (std::vector<std::string>{"TITLE=Tone", "ARTIST=A", "ARTISTS=A, B", "TRACKTOTAL=12", "DISCTOTAL=2",
                                      "DATE=2024", "MOOD=calm", "COMMENT=x=y", "ENCODER=vendor"}));
}

// The part before the slash decides. If it is a decimal number that fits 32 bits, it is stored
// without plus sign or leading zeros, and the part after the slash becomes the total when it is
// such a number too. Otherwise the whole text stays as the number item: "A1/12" gives no total,
// and 4294967296 is one too large and is kept as text.
TEST(VorbisComment, SplitsTrackAndDiscNumbersThatAreDecimalNumbers) {
  struct Case {
    std::string field;
    Items items;
  };
  const Case cases[] = {
      {"TRACKNUMBER=03/12", {{Key::TrackNumber, "3"}, {Key::TrackTotal, "12"}}},
      {"tracknumber=7", {{Key::TrackNumber, "7"}}},
      {"TRACKNUMBER=+04/+010", {{Key::TrackNumber, "4"}, {Key::TrackTotal, "10"}}},
      {"TRACKNUMBER=3/", {{Key::TrackNumber, "3"}}},
      {"TRACKNUMBER=3/x", {{Key::TrackNumber, "3"}}},
      {"TRACKNUMBER=4294967295", {{Key::TrackNumber, "4294967295"}}},
      {"TRACKNUMBER=4294967296", {{Key::TrackNumber, "4294967296"}}},
      {"TRACKNUMBER= 3", {{Key::TrackNumber, " 3"}}},
      {"TRACKNUMBER=/12", {{Key::TrackNumber, "/12"}}},
      {"TRACKNUMBER=A1/12", {{Key::TrackNumber, "A1/12"}}},
      {"DISCNUMBER=1/2", {{Key::DiscNumber, "1"}, {Key::DiscTotal, "2"}}},
      {"discnumber=02/+3", {{Key::DiscNumber, "2"}, {Key::DiscTotal, "3"}}},
      {"DISCNUMBER=1/", {{Key::DiscNumber, "1"}}},
      {"DISCNUMBER=A/2", {{Key::DiscNumber, "A/2"}}},
  };
  for (const Case& c : cases) {
    // The ENCODER field keeps the vendor from adding an item of its own, so the expected list
    // needs just this one entry more.
    GenericTag tag = read(comment("v", {c.field, "ENCODER=e"}));
    Items expected = c.items;
    expected.emplace_back(Key::Encoder, "e");
    EXPECT_EQ(itemsOf(tag), expected) << c.field;
  }
}

// Reading "1/2" makes two items, yet an unchanged tag must give back the single field, zeros and
// unreadable totals included. Once the total differs from what was read, the number and the total
// are written as separate, normalised fields.
TEST(VorbisComment, ANumberFieldIsWrittenBackAsReadWhileItsNumbersStay) {
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::optional<std::string> newTotal;  // the total item's text after the read, when changed
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"unchanged", {"DISCNUMBER=1/2", "TRACKNUMBER=03"}, std::nullopt, {"DISCNUMBER=1/2", "TRACKNUMBER=03"}},
      {"a total field beside it", {"DISCNUMBER=1", "DISCTOTAL=2"}, std::nullopt, {"DISCNUMBER=1", "DISCTOTAL=2"}},
      {"a total that is no number", {"DISCNUMBER=1/x"}, std::nullopt, {"DISCNUMBER=1/x"}},
      {"a new total", {"DISCNUMBER=01/2"}, "3", {"DISCNUMBER=1", "DISCTOTAL=3"}},
      {"a total where there was none", {"DISCNUMBER=01/x"}, "3", {"DISCNUMBER=1", "DISCTOTAL=3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields = c.fields;
    fields.push_back("ENCODER=e");
    GenericTag tag = read(comment("v", fields));
    if (c.newTotal) {
      // When the read gave no total item, as with "01/x", there is nothing to remove and the
      // insertion alone makes the change.
      removeKey(tag, Key::DiscTotal);
      insertItem(tag, Key::DiscTotal, *c.newTotal);
    }
    std::vector<std::string> expected = c.written;
    // An inserted total item goes behind the encoder item, so ENCODER then stands second, between
    // DISCNUMBER and DISCTOTAL. Without a new total it comes last.
    expected.insert(expected.begin() + (c.newTotal ? 1 : static_cast<long>(expected.size())), "ENCODER=e");
    EXPECT_EQ(vorbisTextFields(tag), expected) << c.what;
  }
  // A new number is written alone, and the total item with it.
  GenericTag tag = read(comment("v", {"DISCNUMBER=1/2"}));
  // Removing the number item also drops the field text it was read from. The total survives as its
  // own item and keeps its place, while the new number is appended behind the encoder.
  removeKey(tag, Key::DiscNumber);
  insertItem(tag, Key::DiscNumber, "4");
  EXPECT_EQ(vorbisTextFields(tag), (std::vector<std::string>{"DISCTOTAL=2", "ENCODER=v", "DISCNUMBER=4"}));
}

TEST(VorbisComment, TheVendorStringStandsInForAMissingEncoderField) {
  // No ENCODER field: the vendor string becomes the encoder item and is
  // written back as an ENCODER field.
  GenericTag withoutEncoder = read(comment("Lavf60", {"TITLE=a"}));
  EXPECT_EQ(vorbisTextFields(withoutEncoder), (std::vector<std::string>{"TITLE=a", "ENCODER=Lavf60"}));
  // An ENCODER field, in any letter case, stays the only encoder item.
  GenericTag withEncoder = read(comment("Lavf60", {"encoder=x264", "TITLE=a"}));
  EXPECT_EQ(itemsOf(withEncoder), (Items{{Key::Encoder, "x264"}, {Key::TrackTitle, "a"}}));
  // An empty vendor gives an empty encoder item, which is not written.
  GenericTag emptyVendor = read(comment("", {}));
  EXPECT_EQ(itemsOf(emptyVendor), (Items{{Key::Encoder, ""}}));
  EXPECT_TRUE(vorbisTextFields(emptyVendor).empty());
}

TEST(VorbisComment, LeavesOutBytesItemsEmptyTextsAndUnwritableNames) {
  // Each item tests one rule: an empty text is not written, a bytes value has no text form, and a
  // name holding an equals sign would be split in the wrong place when read back. A URL value is
  // written like text.
  GenericTag tag(TagFormat::VorbisComment);
  tag.items.push_back(TagItem::of(Key::TrackTitle, ItemValue::ofText("")));
  tag.items.push_back(TagItem::of(ItemKey::other("BLOB"), ItemValue::ofBytes({1, 2})));
  tag.items.push_back(TagItem::of(ItemKey::other("A=B"), ItemValue::ofText("x")));
  tag.items.push_back(TagItem::of(ItemKey::other("WWW"), ItemValue::ofUrl("http://x")));
  EXPECT_EQ(vorbisTextFields(tag), (std::vector<std::string>{"WWW=http://x"}));
}

TEST(VorbisComment, ReadsPicturesFromPictureAndCoverArtFields) {
  TagPicture back;
  back.pictureType = 4;
  back.mimeType = PictureMimeType{PictureMimeType::Kind::Gif, {}};
  back.description = "back";
  back.data = {'G', 'I', 'F', '8', '9', 'a', 0};
  auto body = renderFlacPicture(back);
  ASSERT_TRUE(body);
  // A COVERART field holds the bare image with no description of it, so the type falls back to 3,
  // the front cover, and the MIME type has to come from the image's signature, given here in full.
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};

  GenericTag tag =
      read(comment("v", {"TITLE=t", "metadata_block_picture=" + base64Encode(*body), "COVERART=" + base64Encode(png),
                         "METADATA_BLOCK_PICTURE=not base64!", "ENCODER=e"}));
  ASSERT_EQ(tag.pictures.size(), 2u);
  EXPECT_EQ(tag.pictures[0].pictureType, 4);
  EXPECT_EQ(tag.pictures[0].description, "back");
  EXPECT_EQ(tag.pictures[0].data, back.data);
  EXPECT_EQ(tag.pictures[1].pictureType, 3);
  EXPECT_EQ(tag.pictures[1].mimeType, (PictureMimeType{PictureMimeType::Kind::Png, {}}));
  EXPECT_EQ(tag.pictures[1].data, png);
  // A field that is no picture stays an item under its own name.
  EXPECT_EQ(
      itemsOf(tag),
      (Items{{Key::TrackTitle, "t"}, {ItemKey::other("METADATA_BLOCK_PICTURE"), "not base64!"}, {Key::Encoder, "e"}}));

  // Written for Ogg, pictures follow the text fields as picture fields.
  auto fields = vorbisPictureFields(tag);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 2u);
  // The first field must match the picture's own rendering byte for byte. The second came from
  // COVERART, so it is checked by reading it back.
  EXPECT_EQ((*fields)[0], "METADATA_BLOCK_PICTURE=" + base64Encode(*body));
  GenericTag again = read(comment("v", *fields));
  ASSERT_EQ(again.pictures.size(), 2u);
  EXPECT_EQ(again.pictures[1].data, png);
}

TEST(VorbisComment, APictureReadWithItsTextIsWrittenAsThoughEncodedAnew) {
  // A PNG cut to three lengths (every last base64 group), under heads of
  // three lengths, with the dimensions another tagger leaves at 0 and those
  // a save writes; the text canonical, unpadded, with bits set past the
  // image, or the body with a byte behind the image.
  const Bytes png = test_files::readFile(test_files::fs::path(TW_SOURCE_DIR) / "test/fixtures/images/cover.png");
  enum class Text { Canonical, Unpadded, StrayBits, TrailingByte };
  // Dropping 0, 1 or 2 bytes changes the body's length modulo 3, so the base64 text ends in each
  // of its possible forms: no padding, one padding sign or two.
  for (std::size_t cut : {0u, 1u, 2u}) {
    for (const char* description : {"", "a", "ab"}) {
      for (bool zeroDimensions : {true, false}) {
        for (Text form : {Text::Canonical, Text::Unpadded, Text::StrayBits, Text::TrailingByte}) {
          SCOPED_TRACE(testing::Message() << "cut " << cut << ", description \"" << description << "\", zeros "
                                          << zeroDimensions << ", form " << static_cast<int>(form));
          const Bytes image(png.begin(), png.end() - static_cast<std::ptrdiff_t>(cut));
          ByteWriter body;
          // The picture body uses big-endian numbers, unlike the comment around it. The 9 is the
          // length of "image/png".
          body.u32be(3).u32be(9).text("image/png").u32be(static_cast<std::uint32_t>(std::string_view(description).size()));
          body.text(description);
          const ImageDimensions d = zeroDimensions ? ImageDimensions{} : imageDimensions(image);
          body.u32be(d.width).u32be(d.height).u32be(d.depth).u32be(d.colours);
          body.u32be(static_cast<std::uint32_t>(image.size())).bytes(image);
          // The base64 text stays canonical in this form, but the decoded body is one byte longer
          // than its lengths add up to.
          if (form == Text::TrailingByte) body.u8(7);
          std::string text = base64Encode(body.view());
          if (form == Text::Unpadded) {
            while (!text.empty() && text.back() == '=') text.pop_back();
            // Without padding signs to strip, the text would be the canonical one, which is
            // expected to be stored, so the combination is skipped.
            if (text.size() % 4 == 0) continue;  // nothing to leave out
          }
          if (form == Text::StrayBits) {
            if (text.back() != '=') continue;  // no bits past the image
            constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            // The last digit before the padding carries bits that belong to no byte. Flipping its
            // lowest bit changes the text but not the decoded data: "AA==" and "AB==" both decode
            // to one zero byte.
            const std::size_t last = text.find('=') - 1;
            text[last] = kDigits[kDigits.find(text[last]) ^ 1];
          }
          auto owner = std::make_shared<const Bytes>(comment("v", {"METADATA_BLOCK_PICTURE=" + text}));
          auto tag = readVorbisComment(ByteView(*owner), owner);
          ASSERT_TRUE(tag);
          ASSERT_EQ(tag->pictures.size(), 1u);
          // The picture keeps its stored form just for the canonical text, whatever the dimensions
          // say. The image itself must be read in all four forms.
          EXPECT_EQ(tag->pictures[0].stored.has_value(), form == Text::Canonical);
          EXPECT_EQ(tag->pictures[0].data, image);
          // The same field as the picture encoded from its fields and image.
          TagPicture fresh = tag->pictures[0];
          // Dropping the stored form makes the renderer build the body from the picture's fields
          // and image, which gives the text to compare with.
          fresh.stored.reset();
          auto rendered = renderFlacPicture(fresh);
          ASSERT_TRUE(rendered);
          auto fields = vorbisPictureFields(*tag);
          ASSERT_TRUE(fields);
          ASSERT_EQ(fields->size(), 1u);
          EXPECT_EQ((*fields)[0], "METADATA_BLOCK_PICTURE=" + base64Encode(*rendered));
          // When the field already held the dimensions a save writes, the written text must equal
          // the one read. Zero dimensions are left out here because a save may fill them in.
          if (form == Text::Canonical && !zeroDimensions) {
            EXPECT_EQ((*fields)[0], "METADATA_BLOCK_PICTURE=" + text);
          }
        }
      }
    }
  }
}

TEST(VorbisComment, BrokenCommentsFailWithTheirTexts) {
  ByteWriter hugePicture;
  // The declared image length is one above the limit while just 4 bytes follow, so the expected
  // message shows that the limit is reported rather than the missing data.
  hugePicture.u32be(3).u32be(0).u32be(0).zeros(16).u32be((1u << 24) + 1).zeros(4);
  Bytes fieldPastEnd = comment("v", {"TITLE=abc"});
  // The field still declares 9 bytes but 8 are left.
  fieldPastEnd.resize(fieldPastEnd.size() - 1);
  ByteWriter countTooLarge;
  // A thousand fields would need at least 4000 bytes for their lengths alone, and the body holds
  // one field of 5 bytes.
  countTooLarge.u32le(1).text("v").u32le(1000).u32le(1).text("A");
  ByteWriter vendorPastEnd;
  // The largest 32-bit length would wrap around if the reader added to it in 32 bits.
  vendorPastEnd.u32le(0xFFFFFFFF).text("vendor");

  struct Case {
    const char* what;
    Bytes body;
    const char* message;
  };
  // A vendor or a field name with bad bytes fails the whole read, whereas bad bytes in a value are
  // repaired. In the vendor case, C3 opens a two-byte character that 28 cannot continue.
  const Case cases[] = {
      {"empty", {}, errors::kSizeMismatch},
      {"vendor length past the end", vendorPastEnd.take(), errors::kSizeMismatch},
      {"no field count", Bytes{1, 0, 0, 0, 'v'}, errors::kSizeMismatch},
      {"count larger than the body", countTooLarge.take(), errors::kSizeMismatch},
      {"field length past the end", fieldPastEnd, errors::kSizeMismatch},
      {"vendor not UTF-8", comment("\xC3\x28", {}), kInvalidVendorString},
      {"name with a control byte", comment("v", {"TI\tTLE=x"}), kInvalidCommentKey},
      {"name with a byte past 0x7D", comment("v", {"TITL\x7E=x"}), kInvalidCommentKey},
      {"picture longer than 2^24", comment("v", {"METADATA_BLOCK_PICTURE=" + base64Encode(hugePicture.view())}),
       errors::kTooMuchData},
  };
  for (const Case& c : cases) {
    auto tag = readVorbisComment(ByteView(c.body));
    ASSERT_FALSE(tag) << c.what;
    EXPECT_EQ(tag.error().message, c.message) << c.what;
  }
}

// No error comes out of this function: a vendor that is not UTF-8 and one whose length of 9 runs
// past the single byte present both give an empty string.
TEST(VorbisComment, KeepsOnlyAUtf8Vendor) {
  EXPECT_EQ(vendorToKeep(ByteView(comment("reference libFLAC 1.4.2 20221022", {}))),
            "reference libFLAC 1.4.2 20221022");
  EXPECT_EQ(vendorToKeep(ByteView(comment("\xFF", {}))), "");
  EXPECT_EQ(vendorToKeep(ByteView(Bytes{9, 0, 0, 0, 'x'})), "");
}

TEST(VorbisComment, ValuesThatAreNotUtf8AreRepaired) {
  // The literal is split after the escape because a hexadecimal escape would otherwise take the
  // letter b as another digit.
  GenericTag tag = read(comment("v", {"TITLE=a\xFF"
                                      "b",
                                      "ENCODER=e"}));
  EXPECT_EQ(itemsOf(tag)[0].second,
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace tw
