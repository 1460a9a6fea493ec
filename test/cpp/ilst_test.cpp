/*
 * Checks how a GenericTag becomes an MP4 ilst atom and how such a list is read back. Writing tests
 * compare renderIlst's output byte for byte with atoms put together by the test builders. Reading
 * tests pass bare item atoms to readIlst, which takes the list without its 8-byte header, so
 * rendered output goes through payloadOf first. Several tests run both ways, to show that atoms
 * with no matching item survive a save as kept entries.
 */
#include "metadata/tags/ilst/ilst.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "metadata/core/mp4_atoms.h"
#include "test/cpp/mp4_test_atoms.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

using test::atom;
using test::cat;
using test::dataAtom;
using test::fullText;
using test::text;
using test::textItem;

// The list's payload (its atoms without the ilst header).
ByteView payloadOf(const Bytes& ilst) { return ByteView(ilst).from(8); }

// Takes the item atoms alone, without an ilst header around them. The ByteView refers to the
// caller's bytes.
Result<GenericTag> readItems(const Bytes& items) { return readIlst(ByteView(items)); }

// Reduces each item to its Key and text. Every ItemKey::other item becomes plain Key::Other here,
// so identifiers such as "cpil" have to be checked separately.
std::vector<std::pair<Key, std::string>> textsOf(const GenericTag& tag) {
  std::vector<std::pair<Key, std::string>> out;
  for (const TagItem& item : tag.items) out.emplace_back(item.key.key, item.value.text);
  return out;
}

// The pair is stored as two zero bytes, a big-endian 16-bit number, a 16-bit total and two more
// zero bytes. A missing or unusable half becomes 0 as long as the other half is good: "70000" of
// "5" keeps only the 5. With no usable half there is no atom.
TEST(IlstWrite, NumberPairsAreBinaryAndDropWhatDoesNotFit16Bits) {
  struct Case {
    // A null pointer means the tag has no such item, which differs from an item whose text is no
    // valid number.
    const char* number;
    const char* total;
    Bytes trkn;  // empty: no trkn atom
  };
  // 65535 is the largest number that fits, as FF FF. A leading plus is accepted, but "3/12" is not
  // split into a pair as an ID3v2 text would be.
  const Case cases[] = {
      {"3", "12", {0, 0, 0, 3, 0, 12, 0, 0}},
      {nullptr, "12", {0, 0, 0, 0, 0, 12, 0, 0}},
      {"+7", nullptr, {0, 0, 0, 7, 0, 0, 0, 0}},
      {"65535", nullptr, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"70000", "5", {0, 0, 0, 0, 0, 5, 0, 0}},
      {"70000", nullptr, {}},
      {"3/12", nullptr, {}},
      {"-1", "x", {}},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::IlstAtom);
    if (c.number) tag.items.push_back(TagItem::of(Key::TrackNumber, ItemValue::ofText(c.number)));
    if (c.total) tag.items.push_back(TagItem::of(Key::TrackTotal, ItemValue::ofText(c.total)));
    auto ilst = renderIlst(tag);
    ASSERT_TRUE(ilst);
    // When the items give no atom, the result is still an ilst atom with an empty payload. That
    // differs from a tag with no items, which renders as no bytes at all.
    Bytes expected = atom("ilst", c.trkn.empty() ? Bytes{} : atom("trkn", dataAtom(0, c.trkn)));
    EXPECT_EQ(*ilst, expected) << (c.number ? c.number : "-") << " of " << (c.total ? c.total : "-");
  }
  // The disc pair takes the same eight-byte form.
  auto disk = renderIlst(test::textTag(TagFormat::IlstAtom, {{Key::DiscNumber, "1"}, {Key::DiscTotal, "2"}}));
  EXPECT_EQ(*disk, atom("ilst", atom("disk", dataAtom(0, {0, 0, 0, 1, 0, 2, 0, 0}))));
}

// Year and "toolong" must leave no trace. "toolong" is neither a four-character atom name nor of
// the "----:mean:name" form. TrackArtists has no atom of its own and goes into a freeform atom
// named ARTISTS.
TEST(IlstWrite, TextsFreeformItemsAndCoversInTheirAtoms) {
  GenericTag tag = test::textTag(TagFormat::IlstAtom, {{Key::TrackTitle, "T"},
                                                       {Key::TrackArtist, "A"},
                                                       {Key::TrackArtists, "A, B"},
                                                       {Key::RecordingDate, "2024"},
                                                       {Key::Year, "2024"},  // MP4 has no year item
                                                       {ItemKey::other("\u00A9wrt"), "W"},
                                                       {ItemKey::other("----:org.example:MOOD"), "calm"},
                                                       {ItemKey::other("toolong"), "dropped"}});
  // The second value is the type code expected in the picture's data atom.
  const std::pair<PictureMimeType::Kind, std::uint32_t> covers[] = {{PictureMimeType::Kind::Jpeg, 13},
                                                                    {PictureMimeType::Kind::Png, 14},
                                                                    {PictureMimeType::Kind::Gif, 12},
                                                                    {PictureMimeType::Kind::Bmp, 27}};
  Bytes covr;
  for (auto [kind, code] : covers) {
    // The code doubles as the one-byte picture data, so a cover stored under another cover's type
    // would show in the comparison. The description is given only to prove that it is not written.
    tag.pictures.push_back({3, PictureMimeType{kind, {}}, "ignored", Bytes{static_cast<std::uint8_t>(code)}});
    covr = cat(covr, dataAtom(code, Bytes{static_cast<std::uint8_t>(code)}));
  }
  auto ilst = renderIlst(tag);
  ASSERT_TRUE(ilst) << ilst.error().message;
  Bytes expected =
      atom("ilst",
           cat(textItem("\xA9nam", "T"),
               textItem("\xA9"
                        "ART",
                        "A"),
               atom("----",
                    cat(fullText("mean", "com.apple.iTunes"), fullText("name", "ARTISTS"), dataAtom(1, text("A, B")))),
               textItem("\xA9"
                        "day",
                        "2024"),
               textItem("\xA9wrt", "W"),
               atom("----", cat(fullText("mean", "org.example"), fullText("name", "MOOD"), dataAtom(1, text("calm")))),
               atom("covr", covr)));
  EXPECT_EQ(*ilst, expected);

  // Read back: the same items (less the year), every cover a front cover without description.
  auto back = readIlst(payloadOf(*ilst));
  ASSERT_TRUE(back) << back.error().message;
  // Eight items went in; Year and "toolong" are the two that do not return. The fixed indexes
  // below rely on this count and on the written order.
  ASSERT_EQ(back->items.size(), 6u);
  EXPECT_EQ(back->items[2].key.key, Key::TrackArtists);
  EXPECT_EQ(back->items[5].key, ItemKey::other("----:org.example:MOOD"));
  ASSERT_EQ(back->pictures.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back->pictures[i].pictureType, 3);
    EXPECT_EQ(back->pictures[i].mimeType->kind, covers[i].first);
    EXPECT_FALSE(back->pictures[i].description);
  }
}

// An unsupported cover fails the whole render, even though the title beside it could be written.
// This is stricter than for items, which are left out silently.
TEST(IlstWrite, AnEmptyTagIsNoListAndATiffCoverFails) {
  EXPECT_EQ(*renderIlst(GenericTag(TagFormat::IlstAtom)), Bytes{});
  for (auto mime : {PictureMimeType{PictureMimeType::Kind::Tiff, {}}, PictureMimeType::fromText("image/webp")}) {
    GenericTag tag = test::tagWithTitle(TagFormat::IlstAtom, "T");
    tag.pictures.push_back({3, mime, {}, Bytes{1, 2}});
    auto ilst = renderIlst(tag);
    ASSERT_FALSE(ilst);
    EXPECT_EQ(ilst.error().message, "Mp4: Attempted to write an unsupported picture format");
  }
}

TEST(IlstRead, PairsGenreIndexFlagsAndTextKinds) {
  // Big-endian UTF-16 without a byte order mark, stored under type code 2 below.
  Bytes utf16 = {0x00, 'H', 0x00, 'i'};
  // A zero half of a pair gives no item, so this trkn yields TrackTotal alone. The genre number is
  // one-based: 0x12 is 18, which is index 17, "Rock". Two data atoms inside one artist atom become
  // two items.
  auto tag = readItems(cat(atom("trkn", dataAtom(0, {0, 0, 0, 0, 0, 12, 0, 0})),  // a total alone
                           atom("disk", dataAtom(0, {0, 0, 0, 2, 0, 3})),         // ffmpeg's 6 bytes
                           atom("gnre", dataAtom(0, {0x00, 0x12})),               // index 17 + 1
                           atom("cpil", dataAtom(21, {1})), atom("\xA9nam", dataAtom(2, utf16)),
                           atom("\xA9"
                                "ART",
                                cat(dataAtom(1, text("A")), dataAtom(1, text("B"))))));
  ASSERT_TRUE(tag) << tag.error().message;
  const std::vector<std::pair<Key, std::string>> expected = {
      {Key::TrackTotal, "12"}, {Key::DiscNumber, "2"},  {Key::DiscTotal, "3"},   {Key::Genre, "Rock"},
      {Key::Other, "1"},       {Key::TrackTitle, "Hi"}, {Key::TrackArtist, "A"}, {Key::TrackArtist, "B"}};
  EXPECT_EQ(textsOf(*tag), expected);
  // textsOf shows this item only as Key::Other, so its identifier is checked here. Index 4 follows
  // the total, the two disc items and the genre.
  EXPECT_EQ(tag->items[4].key, ItemKey::other("cpil"));
  EXPECT_TRUE(tag->keptEntries.empty());

  // Written back: the flag keeps its one-byte integer form, both artists stay in one atom.
  auto again = renderIlst(*tag);
  ASSERT_TRUE(again);
  auto reread = readIlst(payloadOf(*again));
  auto before = textsOf(*tag), after = textsOf(*reread);
  // Sorting both lists makes the comparison independent of item order; only the set of keys and
  // texts has to survive.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  const Bytes flag = atom("cpil", dataAtom(21, {1}));
  // The comparison above sees only keys and texts, not how a value is stored. Searching the raw
  // output proves that the flag is still type 21 with the single byte 1.
  EXPECT_NE(std::search(again->begin(), again->end(), flag.begin(), flag.end()), again->end());
}

// Kept entries hold the complete atom, header included, so they can be copied out unchanged. They
// are written before the items in the order they were read, which moves the title from first place
// to last.
TEST(IlstRead, AtomsOfOtherKindsAreKeptAndWrittenBackFirst) {
  // An integer like cpil, but two bytes long and not a flag; it is kept as an atom and does not
  // become an item with text "120".
  Bytes tmpo = atom("tmpo", dataAtom(21, {0, 120}));
  Bytes odd = atom("gnre", dataAtom(0, {0, 200}));  // no genre with that index
  Bytes noData = atom("xyz1", atom("itif", {}));
  auto tag = readItems(cat(textItem("\xA9nam", "T"), tmpo, odd, noData));
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->keptEntries.size(), 3u);
  EXPECT_EQ(tag->keptEntries[0].data, tmpo);
  auto again = renderIlst(*tag);
  EXPECT_EQ(*again, atom("ilst", cat(tmpo, odd, noData, textItem("\xA9nam", "T"))));
}

// As a key, the odd atom would read "----::om.apple.iTunes:NAME". Splitting that at the first
// colon gives an empty mean and the name "om.apple.iTunes:NAME", so it is kept whole instead.
// "----:com.apple.iTunes:A:B" splits back correctly into its mean and the name "A:B".
TEST(IlstRead, AFreeformItemWhoseMeanHoldsAColonIsKeptAsItStands) {
  // "----:mean:name" splits at the first colon: such a mean would be
  // written back split elsewhere (or empty, which no read takes).
  const Bytes odd = atom("----", cat(fullText("mean", ":om.apple.iTunes"), fullText("name", "NAME"),
                                     dataAtom(1, text("value"))));
  const Bytes plain = atom("----", cat(fullText("mean", "com.apple.iTunes"), fullText("name", "A:B"),
                                       dataAtom(1, text("value"))));
  auto tag = readItems(cat(odd, plain));
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->keptEntries.size(), 1u);
  EXPECT_EQ(tag->keptEntries[0].data, odd);
  // A colon in the name is no trouble: it is everything behind the mean.
  ASSERT_EQ(tag->items.size(), 1u);
  auto again = renderIlst(*tag);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, atom("ilst", cat(odd, plain)));
}

// Unlike unknown atoms, which are kept, a broken structure fails the whole read. The exact message
// is compared, so rewording an error breaks this test.
TEST(IlstRead, MalformedListsFailWithTheAtomTexts) {
  // The first two cases put a header together by hand to make its length wrong: 4 is less than the
  // 8-byte header itself, and 40 goes beyond the 16 bytes present. The third hides a bad length in
  // the child atom. A mean of two bytes is too short for its four version and flag bytes, which is
  // a different error from a mean with empty text.
  const std::pair<Bytes, std::string> cases[] = {
      {cat(test::u32(4), text("\xA9nam")), "MP4 Atom: Found an invalid length (< 8)"},
      {cat(test::u32(40), text("\xA9nam"), Bytes(8, 0)), errors::kSizeMismatch},
      {atom("\xA9nam", cat(test::u32(3), text("data"))), "MP4 Atom: Found an invalid length (< 8)"},
      {atom("----", dataAtom(1, text("x"))),
       "MP4 Atom: Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms"},
      {atom("----", cat(fullText("mean", "m"), dataAtom(1, text("x")))),
       "MP4 Atom: Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms"},
      {atom("----", cat(atom("mean", {0, 0}), fullText("name", "n"))),
       "MP4 Atom: Found an incomplete freeform identifier chunk"},
      {atom("----", cat(fullText("mean", ""), fullText("name", "n"))),
       "MP4 Atom: Found an incomplete freeform identifier"},
      {atom("----", cat(fullText("mean", "\xFF"), fullText("name", "n"))),
       "MP4 Atom: Found a non UTF-8 string while reading freeform identifier"},
  };
  for (const auto& [items, message] : cases) {
    auto tag = readItems(items);
    ASSERT_FALSE(tag) << message;
    EXPECT_EQ(tag.error().message, message);
  }
}

}  // namespace
}  // namespace tw
