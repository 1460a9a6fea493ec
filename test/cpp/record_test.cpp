/*
 * Checks the conversion between a generic tag and the API record in both directions.
 * `recordFromTag` picks items by their generic key and builds the record's fields from them;
 * `applyRecord` writes the fields that are present back into a tag and leaves the rest. Most tests
 * are tables of small tags made by the helpers below, with the expected record or, after an apply,
 * the expected item lines in order. The last test joins both directions and shows which values do
 * not survive the round trip.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "metadata/tags/vorbis/vorbis_comment.h"
#include "src/util/apply_record.h"
#include "src/util/record_from_tag.h"
#include "src/util/text_pieces.h"

namespace tw {
namespace {

using Strings = std::vector<std::string>;

// Language and description keep their defaults. A plain `Key` converts to an `ItemKey`, so callers
// pass either a known key or `ItemKey::other`.
TagItem textItem(ItemKey key, std::string text) {
  TagItem item;
  item.key = std::move(key);
  item.value = ItemValue::ofText(std::move(text));
  return item;
}

// The three bytes are arbitrary; the tests rely only on the value not being text.
TagItem bytesItem(ItemKey key) {
  TagItem item;
  item.key = std::move(key);
  item.value = ItemValue::ofBytes({1, 2, 3});
  return item;
}

// The order of the items is kept, and it matters: the first item decides a single-valued field,
// and lists follow item order.
GenericTag tagOf(TagFormat format, std::vector<TagItem> items) {
  GenericTag tag(format);
  tag.items = std::move(items);
  return tag;
}

/// The record of an empty primary tag: the two lists present and empty.
ApiAudioTags emptyLists() {
  // A default record has both lists absent, which compares unequal to lists that are present and
  // empty. Reading a primary tag gives the latter even when it has no artists.
  ApiAudioTags r;
  r.artists = Strings{};
  r.albumArtists = Strings{};
  return r;
}

struct ReadCase {
  const char* name;
  std::vector<TagItem> items;
  ApiAudioTags expected;
};

// Starts from the record of an empty tag, so a case spells out only the fields that its items add.
template <class F>
ApiAudioTags with(F change) {
  ApiAudioTags r = emptyLists();
  change(r);
  return r;
}

/// A record with only the fields the change sets, for applying.
template <class F>
ApiAudioTags patch(F change) {
  // Starts with every field absent, including the lists, because an absent field tells
  // `applyRecord` to leave the matching items alone.
  ApiAudioTags r;
  change(r);
  return r;
}

TEST(RecordRead, BuildsEachFieldFromTheFirstOrEveryItemOfItsKey) {
  const std::vector<ReadCase> cases = {
      {"no items", {}, emptyLists()},
      {"track artist alone gives the artist", {textItem(Key::TrackArtist, "Solo")}, with([](auto& r) {
         r.artists = Strings{"Solo"};
       })},
      {"track artist values in order, trimmed, not split at commas, empty ones left out",
       {textItem(Key::TrackArtist, " Earth, Wind & Fire\u00A0"), bytesItem(Key::TrackArtist),
        textItem(Key::TrackTitle, "T"), textItem(Key::TrackArtist, "\u3000"), textItem(Key::TrackArtist, ""),
        textItem(Key::TrackArtist, "AC/DC")},
       with([](auto& r) {
         // Of the five track artist items only two give an entry: the bytes, the lone ideographic
         // space and the empty text drop out. The no-break space after "Fire" is trimmed like a
         // plain one.
         r.title = "T";
         r.artists = Strings{"Earth, Wind & Fire", "AC/DC"};
       })},
      {"a track artists item wins over the track artist",
       {textItem(Key::TrackArtist, "Alice"), textItem(Key::TrackArtists, "Alice, Bob")},
       with([](auto& r) {
         // One track artists item is enough for the track artist to be ignored, whatever that item
         // holds. In the next two cases it is empty or not text, and the result is a single empty
         // entry rather than "Alice".
         r.artists = Strings{"Alice", "Bob"};
       })},
      {"an empty track artists item still wins",
       {textItem(Key::TrackArtist, "Alice"), textItem(Key::TrackArtists, "")},
       with([](auto& r) { r.artists = Strings{""}; })},
      {"a non-text track artists item still wins",
       {textItem(Key::TrackArtist, "Alice"), bytesItem(Key::TrackArtists)},
       with([](auto& r) { r.artists = Strings{""}; })},
      {"the track artist is no album artist",
       {textItem(Key::TrackArtist, "Solo"), textItem(Key::AlbumArtist, "Band")},
       with([](auto& r) {
         r.artists = Strings{"Solo"};
         r.albumArtists = Strings{"Band"};
       })},
      {"artists split at commas", {textItem(Key::TrackArtists, "Alice, Bob")}, with([](auto& r) {
         r.artists = Strings{"Alice", "Bob"};
       })},
      {"slash is no separator", {textItem(Key::TrackArtists, "AC/DC, Queen")}, with([](auto& r) {
         r.artists = Strings{"AC/DC", "Queen"};
       })},
      {"ampersand is no separator", {textItem(Key::TrackArtists, "Earth, Wind & Fire")}, with([](auto& r) {
         r.artists = Strings{"Earth", "Wind & Fire"};
       })},
      {"items concatenate, empty pieces stay",
       {textItem(Key::TrackArtists, "A, B"), textItem(Key::TrackArtists, "C"), textItem(Key::TrackArtists, "A,,B ")},
       with([](auto& r) { r.artists = Strings{"A", "B", "C", "A", "", "B"}; })},
      {"empty text and trailing comma",
       {textItem(Key::AlbumArtist, ""), textItem(Key::AlbumArtist, "X,")},
       with([](auto& r) {
         // Splitting keeps empty pieces: the empty text gives one, and "X," gives "X" and another,
         // three entries in all.
         r.albumArtists = Strings{"", "X", ""};
       })},
      {"a non-text item is one empty piece",
       {bytesItem(Key::AlbumArtist), textItem(Key::AlbumArtist, "Y")},
       with([](auto& r) {
         // In a comma list a non-text item counts as an empty text, unlike among track artist
         // items, where it is left out.
         r.albumArtists = Strings{"", "Y"};
       })},
      {"unicode white space trimmed",
       {textItem(Key::TrackArtists, "\u3000A\u00A0,\u2028B\t\u0085, \u202FC\u205F\u1680\u200A")},
       with([](auto& r) {
         // Splitting comes first and trimming second, so white space on both sides of a comma goes
         // away.
         r.artists = Strings{"A", "B", "C"};
       })},
      {"zero width space and U+180E are kept", {textItem(Key::TrackArtists, "\u200BA, B\u180E")}, with([](auto& r) {
         r.artists = Strings{"\u200BA", "B\u180E"};
       })},
      {"malformed bytes are no white space",
       {textItem(Key::TrackArtists,
                 "\xC0\xA0"
                 "A, B \xE2\x80")},
       with([](auto& r) {
         // C0 A0 is an overlong form that a careless decoder would take for a space, and E2 80 is
         // the cut-off start of a three-byte character. Both must stay. The literal is split
         // before "A" because a hex escape would otherwise take that letter as a further digit.
         r.artists = Strings{
             "\xC0\xA0"
             "A",
             "B \xE2\x80"};
       })},
      {"first title wins", {textItem(Key::TrackTitle, "A"), textItem(Key::TrackTitle, "B")}, with([](auto& r) {
         // Single-valued fields look at the first item of their key only. If that one is not text,
         // the field stays absent, as the next case shows, and later items are not tried.
         r.title = "A";
       })},
      {"non-text first title hides later ones",
       {bytesItem(Key::TrackTitle), textItem(Key::TrackTitle, "B")},
       emptyLists()},
      {"texts kept untrimmed",
       {textItem(Key::Album, " Al "), textItem(Key::Genre, "Rock, Pop"), textItem(Key::Comment, "")},
       with([](auto& r) {
         // These fields are copied as they stand: no trimming, no split at the comma, and an empty
         // comment is present rather than absent.
         r.album = " Al ";
         r.genre = "Rock, Pop";
         r.comment = "";
       })},
      {"track number and total", {textItem(Key::TrackNumber, "3"), textItem(Key::TrackTotal, "12")}, with([](auto& r) {
         r.track = ApiPosition{3, 12};
       })},
      {"total alone", {textItem(Key::TrackTotal, "12")}, with([](auto& r) {
         // Number and total are parsed separately, and the position is present as soon as one of
         // them is usable.
         r.track = ApiPosition{std::nullopt, 12};
       })},
      {"number with a leading space gives no track", {textItem(Key::TrackNumber, " 3")}, emptyLists()},
      {"disc with plus sign and leading zeros",
       {textItem(Key::DiscNumber, "+01"), textItem(Key::DiscTotal, "0000000002")},
       with([](auto& r) {
         // One leading plus sign and any leading zeros are accepted: "+01" is 1 and "0000000002"
         // is 2.
         r.disc = ApiPosition{1, 2};
       })},
      {"largest number", {textItem(Key::DiscNumber, "4294967295")}, with([](auto& r) {
         // The largest 32-bit value. One more, 4294967296 in the next case, is rejected and not
         // wrapped to 0 or clamped.
         r.disc = ApiPosition{4294967295u, std::nullopt};
       })},
      {"rejected numbers",
       {textItem(Key::TrackNumber, "4294967296"), textItem(Key::TrackTotal, "3/12"), textItem(Key::DiscNumber, "+"),
        textItem(Key::DiscTotal, "-1")},
       emptyLists()},
      {"more rejected numbers", {textItem(Key::TrackNumber, ""), textItem(Key::TrackTotal, "3 ")}, emptyLists()},
      {"year", {textItem(Key::Year, "2023")}, with([](auto& r) { r.year = 2023; })},
      {"year after white space, rest ignored", {textItem(Key::Year, "\u3000 2023-05-01")}, with([](auto& r) {
         // After leading white space the text must start with four ASCII digits, and what follows
         // them is ignored. So "20231231" gives 2023 and "0999" gives 999, while "999" and "c.
         // 2001" give nothing.
         r.year = 2023;
       })},
      {"eight digits", {textItem(Key::Year, "20231231")}, with([](auto& r) { r.year = 2023; })},
      {"leading zero", {textItem(Key::Year, "0999")}, with([](auto& r) { r.year = 999; })},
      {"three digits", {textItem(Key::Year, "999")}, emptyLists()},
      {"99 BC", {textItem(Key::Year, "99 BC")}, emptyLists()},
      {"c. 2001", {textItem(Key::Year, "c. 2001")}, emptyLists()},
      {"unusable year does not fall back",
       {textItem(Key::Year, "abcd"), textItem(Key::RecordingDate, "2020")},
       emptyLists()},
      {"recording date when no year", {textItem(Key::RecordingDate, "2020-01-02")}, with([](auto& r) {
         // The date is consulted only when no year item holds text. A text year that cannot be
         // used, such as "abcd" or an empty one, still blocks it; a year stored as bytes does not.
         r.year = 2020;
       })},
      {"recording date when the year is not text",
       {bytesItem(Key::Year), textItem(Key::RecordingDate, "2021")},
       with([](auto& r) { r.year = 2021; })},
      {"full-width digits are no digits", {textItem(Key::Year, "\uFF12\uFF10\uFF12\uFF13")}, emptyLists()},
      {"three digits after white space", {textItem(Key::Year, "\u2003999")}, emptyLists()},
      {"empty year text does not fall back",
       {textItem(Key::Year, ""), textItem(Key::RecordingDate, "2020")},
       emptyLists()},
      {"first year item decides", {textItem(Key::Year, "x"), textItem(Key::Year, "2020")}, emptyLists()},
      {"neither year nor date is text", {bytesItem(Key::Year), bytesItem(Key::RecordingDate)}, emptyLists()},
      {"zero and other digits",
       {textItem(Key::TrackNumber, "0"), textItem(Key::TrackTotal, "\u0663")},
       with([](auto& r) {
         // Zero is a real track number and differs from an absent one. U+0663 is a digit in
         // Unicode but not in ASCII, so the total is absent.
         r.track = ApiPosition{0, std::nullopt};
       })},
      {"a second number item is not consulted",
       {textItem(Key::DiscNumber, "x"), textItem(Key::DiscNumber, "2")},
       emptyLists()},
  };
  for (const auto& c : cases) {
    GenericTag tag = tagOf(TagFormat::VorbisComment, c.items);
    EXPECT_EQ(recordFromTag(tag), c.expected) << c.name;
  }
}

/// The UTF-8 form of one code point.
std::string utf8(char32_t c) {
  // Does not reject surrogates or values above U+10FFFF, so callers must pass only code points
  // that can be encoded. The lead byte carries the top bits and each further byte carries six
  // more.
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00A0 becomes C2 A0: the top bits are 2 and the low six bits are 0x20.
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+3000 becomes E3 80 80: the top four bits are 3 and the other twelve are zero.
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(RecordRead, EveryFormatTakesTheArtistFromItsTrackArtistItems) {
  // The rule is on the generic keys, so each format's track artist
  // identifier (TPE1, ARTIST, "\u00A9ART", "Artist", IART) feeds it alike.
  for (TagFormat format : {TagFormat::Id3v2, TagFormat::VorbisComment, TagFormat::IlstAtom, TagFormat::ApeTag,
                           TagFormat::InfoChunk, TagFormat::AiffTextChunks}) {
    const GenericTag tag =
        tagOf(format, {textItem(Key::TrackArtist, "Earth, Wind & Fire"), textItem(Key::TrackArtist, " B ")});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(recordFromTag(tag).artists, (Strings{"Earth, Wind & Fire", "B"})) << static_cast<int>(format);
  }
  // Through the Vorbis comment codec: two ARTIST fields, an ARTISTS field
  // in another comment.
  const std::vector<std::string> fields = {"TITLE=T", "ARTIST=Earth, Wind & Fire", "ARTIST= B "};
  auto body = renderVorbisComment("vendor", fields, false);
  ASSERT_TRUE(body);
  auto read = readVorbisComment(*body);
  ASSERT_TRUE(read);
  // The codec must return both ARTIST fields as separate items in their order; the spaces around
  // "B" are trimmed only when the record is built.
  EXPECT_EQ(recordFromTag(*read).artists, (Strings{"Earth, Wind & Fire", "B"}));

  const std::vector<std::string> both = {"ARTIST=Alice", "ARTISTS=Alice, Bob"};
  auto withArtists = readVorbisComment(*renderVorbisComment("vendor", both, false));
  ASSERT_TRUE(withArtists);
  // The ARTISTS field arrives as the track artists item and so wins over ARTIST, as in the table
  // above.
  EXPECT_EQ(recordFromTag(*withArtists).artists, (Strings{"Alice", "Bob"}));
}

TEST(RecordRead, TrimsExactlyTheCharactersWithTheUnicodeWhiteSpaceProperty) {
  // An independent list to hold the splitter against, so a character missing from or added to its
  // own check shows up in either direction.
  const std::set<char32_t> whiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                         0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Code points around a list piece: trimmed exactly when white space. Every
  // one up to past U+3000, the last white space, then a sample of the rest.
  std::vector<std::uint32_t> wrong;
  // Steps by one below U+3100 and by 251 above. The odd step keeps the low bits changing from
  // sample to sample.
  for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x3100 ? 1 : 251) {
    // Surrogates have no UTF-8 form, and a comma would split the text instead of surrounding the
    // piece.
    if ((c >= 0xD800 && c <= 0xDFFF) || c == ',') continue;
    const std::string s = utf8(c);
    // The result is the single piece "A" only if the character was removed on both sides.
    const bool trimmed = splitCommaList(s + "A" + s) == Strings{"A"};
    // Mismatches are collected, so that one failure lists them all.
    if (trimmed != (whiteSpace.count(c) != 0)) wrong.push_back(c);
  }
  EXPECT_EQ(wrong, std::vector<std::uint32_t>{}) << "code points trimmed the wrong way";

  // Through the record: every white space character and its two neighbours,
  // and the look-alikes that are not white space, around a list item and
  // before a year.
  std::set<char32_t> probes = {0x180E, 0x200B, 0x2060, 0xFEFF, 0x00AD, 0xFFFD};
  // The neighbours catch ranges that are off by one, such as U+1FFF before U+2000 and U+200B after
  // U+200A.
  for (char32_t c : whiteSpace) probes.insert({c - 1, c, c + 1});
  probes.erase(',');
  for (char32_t c : probes) {
    const bool white = whiteSpace.count(c) != 0;
    const std::string s = utf8(c);
    GenericTag tag = tagOf(TagFormat::VorbisComment,
                           {textItem(Key::TrackArtists, s + "A" + s), textItem(Key::RecordingDate, s + "2020")});
    const ApiAudioTags r = recordFromTag(tag);
    EXPECT_EQ(r.artists == Strings{"A"}, white) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " around A";
    // A character that is not skipped takes the place of the first digit, so the year must then be
    // absent.
    EXPECT_EQ(r.year == 2020u, white) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " before a year";
  }
}

TEST(RecordRead, TakesOnlyThePrimaryTagOfTheSet) {
  // For an MPEG file the primary format is ID3v2, so an ID3v1 tag alone counts as no tag here.
  TagSet onlyV1(AudioFileType::Mpeg);
  onlyV1.insert(tagOf(TagFormat::Id3v1, {textItem(Key::TrackTitle, "v1 title")}));
  EXPECT_EQ(recordFromTagSet(onlyV1), ApiAudioTags{}) << "no primary tag: every field absent, lists too";

  TagSet both(AudioFileType::Mpeg);
  both.insert(tagOf(TagFormat::Id3v1, {textItem(Key::TrackTitle, "v1 title")}));
  both.insert(tagOf(TagFormat::Id3v2, {textItem(Key::Album, "v2 album")}));
  ApiAudioTags expected = emptyLists();
  // The ID3v1 title is not used to fill the gap: only the album is set, and the title stays
  // absent.
  expected.album = "v2 album";
  EXPECT_EQ(recordFromTagSet(both), expected);
}

// The items of a tag as "identifier=text" lines, in order, to compare whole tags.
Strings itemLines(const GenericTag& tag) {
  // Indexed by the numeric value of the key, so the names must stay in the order of the `Key`
  // enumeration. A key inserted there would shift every later name.
  static const char* const kNames[] = {"title",      "artist",    "artists", "album",       "albumartist",
                                       "year",       "date",      "genre",   "tracknumber", "tracktotal",
                                       "discnumber", "disctotal", "comment", "encoder",     "other"};
  Strings out;
  for (const auto& item : tag.items) {
    std::string name = item.key.key == Key::Other ? item.key.identifier : kNames[static_cast<int>(item.key.key)];
    out.push_back(name + "=" + (item.value.kind == ValueKind::Text ? item.value.text : "<bytes>"));
  }
  return out;
}

// `items` is the tag before, `record` what is applied to it, and `expected` the lines of the whole
// tag afterwards, so an item that was wrongly touched or moved fails the case too.
struct ApplyCase {
  const char* name;
  TagFormat format;
  std::vector<TagItem> items;
  ApiAudioTags record;
  Strings expected;
};

// Replacing means removing the old items of a field and appending the new ones at the end. In
// "title only" the title therefore moves from first to last, while the untouched items keep their
// order.
TEST(RecordApply, ReplacesPresentFieldsInOrderAndLeavesTheRest) {
  const auto V = TagFormat::VorbisComment;
  const std::vector<TagItem> full = {
      textItem(Key::TrackTitle, "Old"),
      textItem(Key::TrackArtist, "Ann"),
      textItem(Key::TrackArtists, "Ann, Ben"),
      textItem(Key::Album, "Alb"),
      textItem(ItemKey::other("COMPOSER"), "Cee"),
      textItem(Key::AlbumArtist, "Band"),
      textItem(Key::TrackNumber, "1"),
      textItem(Key::TrackTotal, "10"),
  };
  // The expected lines for this record fix the order in which fields are written. It is not the
  // order of these assignments: the disc comes right after the track, before the album artists and
  // the comment.
  ApiAudioTags everything;
  everything.title = "T";
  everything.artists = Strings{"A1", "A2"};
  everything.album = "Al";
  everything.year = 2024;
  everything.genre = "G";
  everything.track = ApiPosition{3, 12};
  everything.albumArtists = Strings{"B1", "B2"};
  everything.comment = "C";
  everything.disc = ApiPosition{1, 2};

  // A year concerns two keys. Old items of both are removed, then the ones the format can hold are
  // added: year and date for Vorbis comments, only the date for ID3v2, only the year for APE. This
  // keeps a stale 1999 from surviving beside 2024.
  const std::vector<ApplyCase> cases = {
      {"empty record changes nothing", V, full, {}, itemLines(tagOf(V, full))},
      {"title only",
       V,
       full,
       patch([](auto& r) { r.title = "New"; }),
       {"artist=Ann", "artists=Ann, Ben", "album=Alb", "COMPOSER=Cee", "albumartist=Band", "tracknumber=1",
        "tracktotal=10", "title=New"}},
      {"every field, in step order",
       V,
       {},
       everything,
       {"title=T", "artist=A1", "artists=A1, A2", "album=Al", "year=2024", "date=2024", "genre=G", "tracknumber=3",
        "tracktotal=12", "discnumber=1", "disctotal=2", "albumartist=B1, B2", "comment=C"}},
      {"artists Alice and Bob",
       V,
       {},
       patch([](auto& r) {
         // The first name goes under the artist key, and all names, joined with a comma and a
         // space, go under the artists key.
         r.artists = Strings{"Alice", "Bob"};
       }),
       {"artist=Alice", "artists=Alice, Bob"}},
      {"one artist under both keys",
       V,
       full,
       patch([](auto& r) { r.artists = Strings{"Solo"}; }),
       {"title=Old", "album=Alb", "COMPOSER=Cee", "albumartist=Band", "tracknumber=1", "tracktotal=10", "artist=Solo",
        "artists=Solo"}},
      {"empty lists change nothing", V, full, patch([](auto& r) {
         // An empty list acts like an absent one, so it cannot be used to clear the artists of a
         // tag.
         r.artists = Strings{};
         r.albumArtists = Strings{};
       }),
       itemLines(tagOf(V, full))},
      {"empty title is a text",
       V,
       {textItem(Key::TrackTitle, "Old")},
       patch([](auto& r) { r.title = ""; }),
       {"title="}},
      {"track number only keeps the total",
       V,
       full,
       patch([](auto& r) {
         // Number and total are replaced separately. The old total stays, and the new number lands
         // behind it because it is appended.
         r.track = ApiPosition{3, std::nullopt};
       }),
       {"title=Old", "artist=Ann", "artists=Ann, Ben", "album=Alb", "COMPOSER=Cee", "albumartist=Band", "tracktotal=10",
        "tracknumber=3"}},
      {"track total only keeps the number",
       V,
       {textItem(Key::TrackNumber, "1"), textItem(Key::TrackTotal, "10")},
       patch([](auto& r) {
         r.track = ApiPosition{std::nullopt, 5};
       }),
       {"tracknumber=1", "tracktotal=5"}},
      {"track with neither changes nothing", V, full, patch([](auto& r) { r.track = ApiPosition{}; }),
       itemLines(tagOf(V, full))},
      {"year decimal, smallest forms", V, {}, patch([](auto& r) { r.year = 0; }), {"year=0", "date=0"}},
      {"year at the limit",
       V,
       {},
       patch([](auto& r) { r.year = 4294967295u; }),
       {"year=4294967295", "date=4294967295"}},
      {"id3v2 stores only the recording date and drops an old year item",
       TagFormat::Id3v2,
       {textItem(Key::Year, "1999"), textItem(Key::RecordingDate, "1999-01-01")},
       patch([](auto& r) { r.year = 2024; }),
       {"date=2024"}},
      {"id3v2 artists",
       TagFormat::Id3v2,
       {},
       patch([](auto& r) {
         r.artists = Strings{"A", "B"};
       }),
       {"artist=A", "artists=A, B"}},
      {"ape stores the year, not the date",
       TagFormat::ApeTag,
       {textItem(Key::RecordingDate, "2000")},
       patch([](auto& r) { r.year = 2024; }),
       {"year=2024"}},
      {"id3v1 refuses track artists, totals and discs",
       TagFormat::Id3v1,
       {},
       patch([](auto& r) {
         // What the format cannot hold is left out without an error, and the rest is still stored:
         // the first artist and the track number remain.
         r.artists = Strings{"A", "B"};
         r.track = ApiPosition{3, 12};
         r.disc = ApiPosition{1, 2};
         r.albumArtists = Strings{"X"};
       }),
       {"artist=A", "tracknumber=3"}},
  };
  for (const auto& c : cases) {
    // `applyRecord` changes the tag in place, so it works on a copy of the case's items.
    GenericTag tag = tagOf(c.format, c.items);
    applyRecord(c.record, tag);
    EXPECT_EQ(itemLines(tag), c.expected) << c.name;
  }
}

TEST(RecordApply, AddedItemsCarryLanguageXxxAndNoDescription) {
  GenericTag tag(TagFormat::Id3v2);
  ApiAudioTags r;
  r.comment = "note";
  applyRecord(r, tag);
  ASSERT_EQ(tag.items.size(), 1u);
  // A comment in ID3v2 carries a language and a description besides its text, so both need a
  // defined value even though the record has neither.
  EXPECT_EQ(std::string(tag.items[0].language.begin(), tag.items[0].language.end()), "XXX");
  EXPECT_EQ(tag.items[0].description, "");
  EXPECT_EQ(tag.items[0].value, ItemValue::ofText("note"));
}

TEST(RecordApply, IsIdempotentAndReadsBack) {
  ApiAudioTags r;
  r.title = "T";
  r.artists = Strings{"Alice", "Bob"};
  r.album = "A";
  r.year = 1999;
  r.genre = "G";
  // Only a number here and only a total for the disc below, to show that an absent half stays
  // absent through the tag.
  r.track = ApiPosition{3, std::nullopt};
  r.albumArtists = Strings{"X"};
  r.comment = "C";
  r.disc = ApiPosition{std::nullopt, 2};
  // The two formats store the year under different keys, and the record read back must be the same
  // for both.
  for (TagFormat format : {TagFormat::VorbisComment, TagFormat::Id3v2}) {
    GenericTag once(format);
    applyRecord(r, once);
    GenericTag twice = once;
    applyRecord(r, twice);
    // The second pass removes the items of the first and appends equal ones in the same order, so
    // nothing doubles or moves.
    EXPECT_EQ(itemLines(twice), itemLines(once));
    // Equality holds because no list entry contains a comma or outer white space and the year has
    // four digits.
    EXPECT_EQ(recordFromTag(once), r);
  }

  // A year below 1000 is stored with fewer than four digits and reads back absent;
  // an entry with a comma reads back as two.
  ApiAudioTags lossy;
  lossy.year = 999;
  lossy.artists = Strings{"Earth, Wind & Fire"};
  GenericTag tag(TagFormat::VorbisComment);
  applyRecord(lossy, tag);
  ApiAudioTags back = recordFromTag(tag);
  EXPECT_EQ(back.year, std::nullopt);
  // The tag also holds the whole name under the artist key, but the artists item takes precedence
  // and is split at its comma.
  EXPECT_EQ(back.artists, (Strings{"Earth", "Wind & Fire"}));
}

}  // namespace
}  // namespace tw
