// Writing ID3v2.4 tags from the GenericTag, and reading them back.

#include <gtest/gtest.h>

#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/id3v2/id3v2_header.h"
#include "test/cpp/id3v2_test_bytes.h"

namespace tw {
namespace {

using namespace id3v2_test;
using Items = std::vector<std::string>;

// Language and description keep TagItem's defaults, so a test that needs them sets them on the
// result, as the comment item below does.
TagItem item(ItemKey key, ItemValue value) {
  TagItem i;
  i.key = std::move(key);
  i.value = std::move(value);
  return i;
}
TagItem textItem(ItemKey key, std::string t) { return item(std::move(key), ItemValue::ofText(std::move(t))); }

// Keeps the items in the order given. Order matters to the callers, because the expected bytes
// list the frames in item order.
GenericTag tagWith(std::vector<TagItem> items) {
  GenericTag tag(TagFormat::Id3v2);
  tag.items = std::move(items);
  return tag;
}

// Default options add 1024 zero bytes after the frames. Clearing the padding lets a test compare
// frame bytes alone.
SaveOptions noPadding() {
  SaveOptions o;
  o.preferredPadding = std::nullopt;
  return o;
}

// A failed render is recorded as a test failure, but the test goes on with empty bytes. Cases that
// expect no bytes therefore cannot pass by mistake when rendering fails.
Bytes render(const GenericTag& tag, const SaveOptions& options = noPadding()) {
  auto r = renderId3v2(tag, options);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : Bytes();
}

// The frames of an unpadded tag: everything after the 10-byte header.
Bytes framesOf(const GenericTag& tag) {
  // A tag without frames renders as no bytes at all, not as a bare header, so the length check
  // keeps begin() + 10 inside the buffer.
  Bytes t = render(tag);
  return t.size() < 10 ? Bytes() : Bytes(t.begin() + 10, t.end());
}

TEST(Id3v2Write, LaysOutHeaderFramesAndPadding) {
  auto tag = render(tagWith({textItem(Key::TrackTitle, "Hi")}), SaveOptions{});
  // The frame size 3 counts the encoding byte and the two letters, not the 10-byte frame header.
  // Encoding 3 is UTF-8.
  const Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, 3, 0, 0, 3, 'H', 'i'};  // no NUL after the text
  const Bytes expected = cat({raw("ID3"), {4, 0, 0}, synchsafe(13 + 1024), frame, Bytes(1024, 0)});
  EXPECT_EQ(tag, expected);
  EXPECT_EQ(tag.size(), 10u + 13 + 1024);
  // The size covers frames and padding but not the tag header: 13 + 1024 = 1037. With seven bits
  // to a byte that is 8 * 128 + 13, hence 08 0D; plain big-endian would give 04 0D.
  EXPECT_EQ((Bytes{tag[6], tag[7], tag[8], tag[9]}), (Bytes{0x00, 0x00, 0x08, 0x0D}));  // 1037
}

TEST(Id3v2Write, WritesEveryKindOfFrameInOrder) {
  // Totals stand apart from their numbers on purpose. TrackTotal comes six items after TrackNumber
  // yet ends up in the one TRCK frame at the number's place, while DiscTotal has no partner and
  // gives "0/2" where it stands.
  GenericTag tag = tagWith({
      textItem(Key::TrackTitle, "T"),
      textItem(Key::TrackNumber, "3"),
      textItem(Key::TrackArtist, "A"),
      textItem(Key::TrackArtists, "A, B"),
      textItem(Key::Album, "Al"),
      textItem(Key::AlbumArtist, "AA"),
      textItem(Key::Year, "2024"),  // no ID3v2 identifier: only the recording date is written
      textItem(Key::RecordingDate, "2024"),
      textItem(Key::Genre, "Rock"),
      textItem(Key::TrackTotal, "12"),
      textItem(Key::DiscTotal, "2"),
      textItem(Key::Encoder, "lame"),
      textItem(ItemKey::other("TCOM"), "Bach"),
      textItem(ItemKey::other("REPLAYGAIN_TRACK_GAIN"), "-1 dB"),
      item(ItemKey::other("WOAR"), ItemValue::ofUrl("http://a")),
      item(ItemKey::other("Shopping"), ItemValue::ofUrl("http://s")),
      textItem(ItemKey::other("USLT"), "La"),
  });
  TagItem comment = textItem(Key::Comment, "C");
  // Neither this language nor the description reaches the frame: the expected COMM holds "XXX" and
  // an empty description, just like the USLT frame whose item sets neither.
  comment.language = {'e', 'n', 'g'};
  comment.description = "ignored";
  tag.items.push_back(comment);
  // The three pictures cover the optional parts of APIC. A missing description leaves just its
  // terminator, a missing MIME type does the same, and an unlisted MIME type is written with its
  // own text. Descriptions go out as UTF-8, matching encoding byte 3.
  tag.pictures.push_back(TagPicture{3, PictureMimeType::fromText("image/png"), std::nullopt, {1, 2}});
  tag.pictures.push_back(TagPicture{0, std::nullopt, "d", {3}});
  tag.pictures.push_back(TagPicture{4, PictureMimeType::fromText("image/x-odd"), "\xC3\xA9", {5}});
  // The explicit length 3 is needed because the data holds a NUL; a view made from the bare
  // literal would end at "o".
  tag.keptEntries.push_back(KeptEntry{"PRIV", 0, raw(std::string_view("o\0x", 3))});
  // The low byte of the flags is the format byte, so 0x40 must show up as the last byte of the
  // frame header.
  tag.keptEntries.push_back(KeptEntry{"GEOB", 0x40, {9, 8}});

  // Item frames come first in item order, then pictures, then kept entries, although the tag holds
  // these in three separate lists. Encoder "lame" has no frame here, as Year has none.
  const Bytes expected = cat({
      frame24("TIT2", text(3, "T")),
      frame24("TRCK", text(3, "3/12")),
      frame24("TPE1", text(3, "A")),
      frame24("TXXX", text(3, std::string_view("ARTISTS\0A, B", 12))),
      frame24("TALB", text(3, "Al")),
      frame24("TPE2", text(3, "AA")),
      frame24("TDRC", text(3, "2024")),
      frame24("TCON", text(3, "Rock")),
      frame24("TPOS", text(3, "0/2")),
      frame24("TCOM", text(3, "Bach")),
      frame24("TXXX", text(3, std::string_view("REPLAYGAIN_TRACK_GAIN\0-1 dB", 27))),
      frame24("WOAR", raw("http://a")),
      frame24("WXXX", text(3, std::string_view("Shopping\0http://s", 17))),
      frame24("USLT", text(3, std::string_view("XXX\0La", 6))),
      frame24("COMM", text(3, std::string_view("XXX\0C", 5))),
      frame24("APIC", cat({{3}, raw("image/png"), {0, 3, 0}, {1, 2}})),
      frame24("APIC", cat({{3, 0, 0}, raw("d"), {0}, {3}})),
      frame24("APIC", cat({{3}, raw("image/x-odd"), {0, 4}, raw("\xC3\xA9"), {0}, {5}})),
      frame24("PRIV", raw(std::string_view("o\0x", 3))),
      frame24("GEOB", {9, 8}, 0x40),
  });
  EXPECT_EQ(framesOf(tag), expected);
}

// Number and total share one frame, whichever item comes first. A total without a number gets 0 in
// front, and a number without a total has no slash. The values are text, so 70000 is written in
// full, where the MP4 pair has only 16 bits.
TEST(Id3v2Write, BuildsNumberPairs) {
  struct Case {
    std::vector<TagItem> items;
    Bytes frames;
  };
  const Case cases[] = {
      {{textItem(Key::TrackNumber, "3")}, frame24("TRCK", text(3, "3"))},
      {{textItem(Key::TrackTotal, "12"), textItem(Key::TrackNumber, "3")}, frame24("TRCK", text(3, "3/12"))},
      {{textItem(Key::TrackTotal, "12")}, frame24("TRCK", text(3, "0/12"))},
      {{textItem(Key::DiscNumber, "1"), textItem(Key::DiscTotal, "2")}, frame24("TPOS", text(3, "1/2"))},
      {{textItem(Key::TrackNumber, "70000")}, frame24("TRCK", text(3, "70000"))},
      // Only the first Text item of each key counts; a Bytes item counts as absent.
      {{item(Key::TrackNumber, ItemValue::ofBytes({1})), textItem(Key::TrackNumber, "4"),
        textItem(Key::TrackNumber, "5")},
       frame24("TRCK", text(3, "4"))},
      {{item(Key::TrackNumber, ItemValue::ofBytes({1}))}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(framesOf(tagWith(c.items)), c.frames);
}

// An item that cannot be written is skipped and the render still succeeds. POPM data needs an
// address, its NUL and at least one rating byte, so the five bytes of "a@b", NUL, 0x80 pass and
// the first four alone do not.
TEST(Id3v2Write, LeavesOutItemsThatGiveNoFrame) {
  struct Case {
    const char* name;
    TagItem item;
    Bytes frames;
  };
  const Case cases[] = {
      {"year", textItem(Key::Year, "2024"), {}},
      {"encoder", textItem(Key::Encoder, "lame"), {}},
      {"lower-case frame ID", textItem(ItemKey::other("abcd"), "x"), {}},
      {"four characters, not ASCII", textItem(ItemKey::other("TIT\xC3\xA9"), "x"), {}},
      {"no identifier", textItem(ItemKey::other(""), "x"), {}},
      {"binary user frame", item(ItemKey::other("LONGNAME"), ItemValue::ofBytes({1})), {}},
      {"URL beyond Latin-1", item(ItemKey::other("WOAR"), ItemValue::ofUrl("http://\xC4\x80")), {}},
      {"user URL beyond Latin-1", item(ItemKey::other("Shopping"), ItemValue::ofUrl("http://\xC4\x80")), {}},
      {"URL as Latin-1", item(ItemKey::other("WOAR"), ItemValue::ofUrl("http://\xC3\xA9")),
       frame24("WOAR", raw("http://\xE9"))},
      {"popularimeter without terminator", item(ItemKey::other("POPM"), ItemValue::ofBytes(raw("a@b"))), {}},
      {"popularimeter without rating", item(ItemKey::other("POPM"), ItemValue::ofBytes(raw(std::string_view("a@b\0", 4)))),
       {}},
      {"popularimeter", item(ItemKey::other("POPM"), ItemValue::ofBytes(raw(std::string_view("a@b\0\x80", 5)))),
       frame24("POPM", raw(std::string_view("a@b\0\x80", 5)))},
      {"binary frame", item(ItemKey::other("MCDI"), ItemValue::ofBytes({1, 2, 3})), frame24("MCDI", {1, 2, 3})},
      {"empty binary frame", item(ItemKey::other("MCDI"), ItemValue::ofBytes({})), {}},
  };
  // Each item is rendered in a tag of its own, so one case cannot hide another. The name tells
  // apart the many cases whose expected bytes are equally empty.
  for (const auto& c : cases) EXPECT_EQ(framesOf(tagWith({c.item})), c.frames) << c.name;
}

TEST(Id3v2Write, EmptyTextsAreFramesThatReadBackAsEmptyItems) {
  // An empty text is a value like any other: it gives its frame, and reading
  // that frame gives the empty item back, so a save changes nothing.
  GenericTag tag = tagWith({
      textItem(Key::TrackTitle, ""),
      textItem(Key::Comment, ""),
      textItem(Key::TrackArtists, ""),
      textItem(Key::Genre, ""),
      textItem(Key::AlbumArtist, "A"),
      textItem(Key::AlbumArtist, ""),
      textItem(ItemKey::other("USLT"), ""),
  });
  // An empty plain text leaves just the encoding byte. COMM and USLT also keep language and the
  // description's terminator, and TXXX keeps its "ARTISTS" name. The second, empty AlbumArtist
  // gets its own TPE2 frame instead of being merged with "A".
  const Bytes expected = cat({
      frame24("TIT2", {3}),
      frame24("COMM", text(3, std::string_view("XXX\0", 4))),
      frame24("TXXX", text(3, std::string_view("ARTISTS\0", 8))),
      frame24("TCON", {3}),
      frame24("TPE2", text(3, "A")),
      frame24("TPE2", {3}),
      frame24("USLT", text(3, std::string_view("XXX\0", 4))),
  });
  EXPECT_EQ(framesOf(tag), expected);
  auto back = readId3v2(render(tag));
  ASSERT_TRUE(back);
  EXPECT_EQ(itemsOf(*back), itemsOf(tag));
  // Rendering what was read must give the same frames again, which also covers details that
  // itemsOf leaves out of its strings.
  EXPECT_EQ(framesOf(*back), expected);
}

TEST(Id3v2Write, AnEmptyTagIsNoBytes) {
  GenericTag tag(TagFormat::Id3v2);
  // Default options ask for 1024 bytes of padding, so this shows that padding alone does not bring
  // a tag into being.
  EXPECT_EQ(render(tag, SaveOptions{}), Bytes());
  // A frame kept from the file is content: saving must not drop it.
  tag.keptEntries.push_back(KeptEntry{"PRIV", 0, {1}});
  // The declared size starts from 11 because the kept frame is a 10-byte header plus one body
  // byte.
  EXPECT_EQ(render(tag, SaveOptions{}), cat({raw("ID3"), {4, 0, 0}, synchsafe(11 + 1024), frame24("PRIV", {1}),
                                             Bytes(1024, 0)}));
  // Items that all give no frame make an empty tag too: a header and padding
  // alone would read back as a tag with nothing in it.
  EXPECT_EQ(render(tagWith({textItem(Key::Year, "2024"), textItem(ItemKey::other("abcd"), "x")}), SaveOptions{}),
            Bytes());
}

// The tag size field has four bytes of seven bits, so 2^28 - 1 is the largest size it can hold.
// Frames and padding are checked as a sum: limit - 1025 + 1024 just fits, and one byte more fails.
TEST(Id3v2Write, RefusesTagsOf2To28Bytes) {
  const std::string tooMuch = "Attempted to read/write an abnormally large amount of data";
  const std::uint64_t limit = std::uint64_t{1} << 28;
  EXPECT_TRUE(checkId3v2TagSize(limit - 1025, 1024));
  EXPECT_TRUE(checkId3v2TagSize(0, limit - 1));
  // The last pair guards against overflow: 1 + ~0ull wraps to 0 in 64 bits, so a plain sum
  // compared with the limit would let it through.
  for (auto [frames, padding] : {std::pair{limit - 1024, std::uint64_t{1024}}, {0, limit}, {limit, 0}, {1, ~0ull}}) {
    auto s = checkId3v2TagSize(frames, padding);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, tooMuch);
  }
  // Through the renderer: a 13-byte frame and padding that reaches the limit.
  SaveOptions options;
  options.preferredPadding = static_cast<std::uint32_t>(limit - 13);
  auto r = renderId3v2(tagWith({textItem(Key::TrackTitle, "Hi")}), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, tooMuch);
}

// Each number is directly followed by its total because one frame such as "3/12" reads back as two
// neighbouring items, and the lists are compared in order. Year is left out since it would not
// come back.
TEST(Id3v2Write, ReadsBackWhatItWrote) {
  GenericTag tag = tagWith({
      textItem(Key::TrackTitle, "Title \xE2\x9C\x93"),
      textItem(Key::TrackArtist, "A"),
      textItem(Key::TrackArtists, "A, B"),
      textItem(Key::Album, "Album"),
      textItem(Key::AlbumArtist, "C, D"),
      textItem(Key::RecordingDate, "2024"),
      textItem(Key::Genre, "Psybient"),
      textItem(Key::TrackNumber, "3"),
      textItem(Key::TrackTotal, "12"),
      textItem(Key::DiscNumber, "1"),
      textItem(Key::DiscTotal, "2"),
      textItem(Key::Comment, "Nice"),
      textItem(ItemKey::other("TCOM"), "Bach"),
      textItem(ItemKey::other("CATALOGNUMBER"), "X-1"),
      textItem(ItemKey::other("USLT"), "La la"),
      item(ItemKey::other("WOAR"), ItemValue::ofUrl("http://a")),
      item(ItemKey::other("Shopping"), ItemValue::ofUrl("http://s")),
  });
  tag.pictures.push_back(TagPicture{3, PictureMimeType::fromText("image/jpeg"), std::nullopt, {0xFF, 0xD8}});
  tag.pictures.push_back(TagPicture{0, PictureMimeType::fromText("image/x-odd"), "back", {1}});
  tag.keptEntries.push_back(KeptEntry{"PRIV", 0, raw(std::string_view("o\0x", 3))});
  // A TXXX frame can come back either way: CATALOGNUMBER above returns as an item, while this MOOD
  // frame must return as a kept entry and not turn into an item.
  tag.keptEntries.push_back(KeptEntry{"TXXX", 0, text(3, std::string_view("MOOD\0calm", 9))});

  // Default padding is used here, so the reader also has to get past 1024 zero bytes without
  // making items or kept entries of them.
  auto back = readId3v2(render(tag, SaveOptions{}));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(itemsOf(*back), itemsOf(tag));
  // The count is asserted, not just expected, because the loop indexes both lists.
  ASSERT_EQ(back->pictures.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->pictures[i].pictureType, tag.pictures[i].pictureType);
    EXPECT_EQ(back->pictures[i].mimeType, tag.pictures[i].mimeType);
    EXPECT_EQ(back->pictures[i].description, tag.pictures[i].description);
    EXPECT_EQ(back->pictures[i].data, tag.pictures[i].data);
  }
  ASSERT_EQ(back->keptEntries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->keptEntries[i].id, tag.keptEntries[i].id);
    EXPECT_EQ(back->keptEntries[i].flags, tag.keptEntries[i].flags);
    EXPECT_EQ(back->keptEntries[i].data, tag.keptEntries[i].data);
  }
}

// Kept frames are written from their stored bytes, not rebuilt. The UTF-16 TXXX shows it, since a
// rebuilt text frame would carry encoding 3.
TEST(Id3v2Write, WritesUntouchedFramesBackByteForByte) {
  // Frames no item stands for, from a 2.4 tag: kept exactly, flags included.
  const Bytes kept = cat({
      frame24("TXXX", text(1, std::string_view("\xFF\xFEM\0O\0O\0D\0\0\0c\0", 14))),
      frame24("GEOB", {0x05, 1, 2, 3}, 0x40),
      frame24("PRIV", cat({synchsafe(3), raw(std::string_view("o\0x", 3))}), 0x01),
      frame24("TIT2", {0x80, 0xDE, 0xAD}, 0x04),  // encrypted
  });
  // The Latin-1 TPE1 holds two values split by a NUL. It is read into items, so unlike the kept
  // frames it is re-encoded, with encoding byte 3.
  auto tag = readId3v2(tagOf(4, 0, cat({frame24("TPE1", text(0, std::string_view("A\0B", 3))), kept})));
  ASSERT_TRUE(tag);
  // Several values of one frame come back as one frame per value.
  EXPECT_EQ(framesOf(*tag), cat({frame24("TPE1", text(3, "A")), frame24("TPE1", text(3, "B")), kept}));
}

}  // namespace
}  // namespace tw
