/*
 * Checks ID3v1 rendering, parsing, and reading or writing the 128-byte block at the end of a
 * source. Expected blocks are laid out by hand at their offsets, so rendering is compared with
 * bytes and parsing with key and text pairs, each independently; one test then joins the two. The
 * writing tests pass the change through a planned file and compare the whole result, which covers
 * the audio in front of the tag too. No state is shared between tests.
 */
#include "metadata/tags/id3v1/id3v1.h"

#include <gtest/gtest.h>

#include "test/cpp/tag_builders.h"

#include <string>
#include <utility>
#include <vector>

#include "test/cpp/test_sources.h"

namespace tw {
namespace {

GenericTag tagWith(std::vector<std::pair<ItemKey, std::string>> items) {
  return test::textTag(TagFormat::Id3v1, std::move(items));
}

// 128 bytes: "TAG", then `fields` laid at their offsets, zeros elsewhere.
Bytes rawTag(std::vector<std::pair<std::size_t, std::string>> fields, std::uint8_t b125, std::uint8_t b126,
             std::uint8_t genre) {
  Bytes b(128, 0);
  b[0] = 'T', b[1] = 'A', b[2] = 'G';
  // Nothing is cut to its field's width or checked against the block, so offset plus length must
  // stay within 128. A 30-byte text at 97 fills bytes 97 to 126.
  for (const auto& [at, text] : fields) std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
  // Set after the texts, so these arguments win over a text that reaches them. A version 1.0
  // comment therefore has to pass its last two characters again here.
  b[125] = b125;
  b[126] = b126;
  b[127] = genre;
  return b;
}

// Flattens a tag to keys and texts in item order, checking on the way that each item is text with
// language "XXX" and no description. A failed check doesn't end the loop, so the caller still
// compares the full list.
std::vector<std::pair<Key, std::string>> textsOf(const GenericTag& tag) {
  std::vector<std::pair<Key, std::string>> out;
  for (const auto& item : tag.items) {
    EXPECT_EQ(item.value.kind, ValueKind::Text);
    EXPECT_EQ(std::string(item.language.begin(), item.language.end()), "XXX");
    EXPECT_EQ(item.description, "");
    out.emplace_back(item.key.key, item.value.text);
  }
  return out;
}

// The index is the byte stored in a tag, so moving an entry would rename the genre of existing
// files. Entry 78 is spelled with typographic apostrophes (U+2019), and rendering matches names
// exactly.
TEST(Id3v1Genres, ListHasTheNamesAtTheirIndices) {
  EXPECT_EQ(id3v1GenreList[0], "Blues");
  EXPECT_EQ(id3v1GenreList[17], "Rock");
  EXPECT_EQ(id3v1GenreList[78], "Rock \xE2\x80\x99n\xE2\x80\x99 Roll");
  EXPECT_EQ(id3v1GenreList[79], "Hard Rock");
  EXPECT_EQ(id3v1GenreList[125], "Dance Hall");
  EXPECT_EQ(id3v1GenreList[147], "Synthpop");
  EXPECT_EQ(id3v1GenreList[191], "Psybient");
}

// Of several items for one field the first wins: "2024" is written, "1980" dropped. RecordingDate
// comes before both and still must not fill the year. "Rock" becomes its list index, 17.
TEST(Id3v1Render, ExactBytesOfAFullTag) {
  GenericTag tag = tagWith({{Key::TrackTitle, "Title"},
                            {Key::TrackArtist, "Artist"},
                            {Key::Album, "Album"},
                            {Key::RecordingDate, "1999"},  // not an ID3v1 field
                            {Key::Year, "2024"},
                            {Key::Year, "1980"},
                            {Key::Comment, "Comment"},
                            {Key::TrackNumber, "7"},
                            {Key::Genre, "Rock"}});
  Bytes expected = rawTag({{3, "Title"}, {33, "Artist"}, {63, "Album"}, {93, "2024"}, {97, "Comment"}}, 0, 7, 17);
  EXPECT_EQ(renderId3v1(tag), expected);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Latin-1 is used when every character fits and its bytes would not read back as different UTF-8
// text. The cut comes after encoding: 31 "Ü" are 62 bytes in UTF-8, yet 30 of them fill the field
// as Latin-1. UTF-8 drops a whole character instead of splitting it: "ab" and nine "€" make 2 + 9
// * 3 = 29 bytes, and "abc" with six four-byte characters makes 27, as a seventh would need 31.
TEST(Id3v1Render, Latin1WhenEveryCharacterFitsElseUtf8CutAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::string field;  // the title field's bytes before its zero padding
  };
  const std::vector<Case> cases{
      {repeat("x", 31), repeat("x", 30)},
      {"Caf\xC3\xA9 \xC3\x9C", "Caf\xE9 \xDC"},                   // Latin-1, as lame and TagLib write
      {repeat("\xC3\x9C", 31), repeat("\xDC", 30)},                // 30 Latin-1 "Ü"
      {"\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},                   // "Ã©" in Latin-1 would read back as "é"
      {"\xC3\x83\xC2\xA9xx\xC3\xA9", "\xC3\xA9xx\xE9"},             // ... unless the Latin-1 bytes are no UTF-8
      {"ab" + repeat("\xE2\x82\xAC", 10), "ab" + repeat("\xE2\x82\xAC", 9)},  // "€": UTF-8, cut before the 10th
      {"a" + repeat("\xE2\x82\xAC", 10), "a" + repeat("\xE2\x82\xAC", 9)},    // 28 bytes: the 10th would straddle
      {"abc" + repeat("\xF0\x9F\x8E\xB5", 8), "abc" + repeat("\xF0\x9F\x8E\xB5", 6)},  // four-byte characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes out = renderId3v1(tagWith({{Key::TrackTitle, c.text}}));
    std::string title(out.begin() + 3, out.begin() + 33);
    // An expected field must not exceed 30 bytes, or this unsigned subtraction would wrap around.
    EXPECT_EQ(title, c.field + std::string(30 - c.field.size(), '\0'));
    EXPECT_EQ(out[33], 0);  // the artist field starts clean
  }
  // The comment is 28 bytes wide: byte 125 stays zero.
  Bytes out = renderId3v1(tagWith({{Key::Comment, repeat("c", 40)}}));
  EXPECT_EQ(std::string(out.begin() + 97, out.begin() + 125), repeat("c", 28));
  EXPECT_EQ(out[125], 0);
  EXPECT_EQ(out[126], 0);
}

// Each text goes to both fields, which read numbers alike: digits with an optional plus, up to
// 255. Otherwise the genre byte is 255 and the track byte 0, so "256" counts as no number and
// doesn't wrap to 0. A genre number isn't held to the named genres: "+200" is stored as 200,
// though parsing gives no genre from 192 up.
TEST(Id3v1Render, GenreAndTrackBytes) {
  struct Case {
    std::optional<std::string> text;
    std::uint8_t genre;
    std::uint8_t track;
  };
  const std::vector<Case> cases{
      {"Rock", 17, 0},        {"Rock \xE2\x80\x99n\xE2\x80\x99 Roll", 78, 0},
      {"Psybient", 191, 0},   {"rock", 255, 0},  // names match in exact letter case only
      {"17", 17, 17},         {"+200", 200, 200},
      {"007", 7, 7},          {"255", 255, 255},
      {"256", 255, 0},        {"3/12", 255, 0},
      {" 3", 255, 0},         {"-1", 255, 0},
      {"+", 255, 0},          {"", 255, 0},
      {std::nullopt, 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<absent>"));
    GenericTag tag(TagFormat::Id3v1);
    if (c.text) tag = tagWith({{Key::Genre, *c.text}, {Key::TrackNumber, *c.text}});
    Bytes out = renderId3v1(tag);
    EXPECT_EQ(out[127], c.genre);
    EXPECT_EQ(out[126], c.track);
  }
}

// A non-zero byte 125 gives bytes 97 to 126 to the comment, so the "c" in byte 126 isn't read as
// track 99. Genre byte 0 is a real genre, "Blues", not an absent one.
TEST(Id3v1Parse, Version10AndVersion11) {
  std::string comment30(30, 'c');
  // v1.0: the comment runs through byte 126.
  auto v10 = parseId3v1(rawTag({{3, "T"}, {97, comment30}}, 'c', 'c', 0));
  ASSERT_TRUE(v10);
  EXPECT_EQ(textsOf(*v10), (std::vector<std::pair<Key, std::string>>{
                               {Key::TrackTitle, "T"}, {Key::Comment, comment30}, {Key::Genre, "Blues"}}));

  // v1.1: a zero at 125 and a non-zero track byte at 126.
  auto v11 = parseId3v1(rawTag({{3, "Title"}, {33, "Artist"}, {63, "Album"}, {93, "2024"}, {97, "Note"}}, 0, 12, 78));
  ASSERT_TRUE(v11);
  EXPECT_EQ(textsOf(*v11), (std::vector<std::pair<Key, std::string>>{{Key::TrackTitle, "Title"},
                                                                     {Key::TrackArtist, "Artist"},
                                                                     {Key::Album, "Album"},
                                                                     {Key::Year, "2024"},
                                                                     {Key::Comment, "Note"},
                                                                     {Key::TrackNumber, "12"},
                                                                     {Key::Genre, std::string(id3v1GenreList[78])}}));

  // Both bytes zero: no track; genre 192 and above: no genre; empty fields: no items.
  auto bare = parseId3v1(rawTag({}, 0, 0, 192));
  // A block without content is still a tag, which must stay distinct from finding none.
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->items.empty());
  EXPECT_EQ(bare->format, TagFormat::Id3v1);
  EXPECT_TRUE(parseId3v1(rawTag({}, 0, 0, 255))->items.empty());
}

// A field ends at its first NUL, loses trailing blanks and gives no item if nothing is left. The
// encoding is decided for the field as a whole: C3 28 is broken UTF-8, so both bytes are read as
// Latin-1, "Ã" and "(". Literals with an inner NUL need their explicit length, or the string would
// end there.
TEST(Id3v1Parse, TextCutTrimmedAndDecoded) {
  struct Case {
    std::string raw;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases{
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                // valid UTF-8 stays
      {"Caf\xE9", "Caf\xC3\xA9"},                    // Latin-1 é
      {"\xC3\x28", "\xC3\x83("},                     // broken UTF-8 is Latin-1
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // an encoded surrogate is no UTF-8
      {"Padded   ", "Padded"},
      {std::string("Cut\0Rest", 8), "Cut"},
      {"   ", std::nullopt},
      {std::string("\0Rest", 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto tag = parseId3v1(rawTag({{3, c.raw}}, 0, 0, 255));
    ASSERT_TRUE(tag);
    if (c.title) {
      ASSERT_EQ(tag->items.size(), 1u);
      EXPECT_EQ(tag->items[0].value.text, *c.title);
    } else {
      EXPECT_TRUE(tag->items.empty());
    }
  }
}

// The marker must match in exact letter case, and the marker alone, without the rest of the 128
// bytes, isn't enough.
TEST(Id3v1Parse, RejectsWhatIsNoTag) {
  Bytes b = rawTag({}, 0, 0, 0);
  b[0] = 't';
  EXPECT_FALSE(parseId3v1(b));
  EXPECT_FALSE(parseId3v1(Bytes{'T', 'A', 'G'}));
}

TEST(Id3v1Parse, RenderedTagReadsBack) {
  // The track passes through a single byte, so "+9" returns as "9". The "Ü" literal is split
  // because "\x9C" would take the following "be" as more hex digits.
  GenericTag tag = tagWith({{Key::TrackTitle,
                             "\xC3\x9C"
                             "ber"},
                            {Key::TrackArtist, "A"},
                            {Key::Album, "B"},
                            {Key::Year, "2001"},
                            {Key::Comment, "C"},
                            {Key::TrackNumber, "+9"},
                            {Key::Genre, "Jazz"}});
  auto back = parseId3v1(renderId3v1(tag));
  ASSERT_TRUE(back);
  EXPECT_EQ(textsOf(*back), (std::vector<std::pair<Key, std::string>>{{Key::TrackTitle,
                                                                       "\xC3\x9C"
                                                                       "ber"},
                                                                      {Key::TrackArtist, "A"},
                                                                      {Key::Album, "B"},
                                                                      {Key::Year, "2001"},
                                                                      {Key::Comment, "C"},
                                                                      {Key::TrackNumber, "9"},
                                                                      {Key::Genre, "Jazz"}}));
}

TEST(Id3v1Trailing, ReadsOnlyTheLast128Bytes) {
  Bytes file(5000, 0xAA);
  Bytes tag = rawTag({{3, "End"}}, 0, 0, 255);
  file.insert(file.end(), tag.begin(), tag.end());
  test::CountingSource s(file);
  auto read = readTrailingId3v1(s);
  ASSERT_TRUE(read);
  // The outer result tells whether reading worked, the inner one whether there was a tag.
  ASSERT_TRUE(*read);
  EXPECT_EQ(textsOf(**read), (std::vector<std::pair<Key, std::string>>{{Key::TrackTitle, "End"}}));
  EXPECT_EQ(s.bytesRead(), 128u);

  // "TAG" elsewhere than 128 bytes from the end, or a file too short, is no tag.
  Bytes shifted = file;
  shifted.push_back(0);
  MemorySource s2(shifted);
  EXPECT_EQ(readTrailingId3v1(s2).value(), std::nullopt);
  // 127 bytes, a tag short of its last one. Too short is an answer, not a read error, so value()
  // must succeed here and for the empty source below.
  test::OwnedSource s3(Bytes(tag.begin(), tag.end() - 1));
  EXPECT_EQ(readTrailingId3v1(s3).value(), std::nullopt);
  MemorySource s4(ByteSpan{});
  EXPECT_EQ(readTrailingId3v1(s4).value(), std::nullopt);
}

// Whether the file ends in a tag and whether the new tag has items decide between the four
// outcomes. The audio must come through unchanged in each.
TEST(Id3v1Trailing, OverwritesAppendsTruncatesOrLeavesAlone) {
  const Bytes audio{1, 2, 3, 4};
  const Bytes oldTag = rawTag({{3, "Old"}}, 0, 0, 255);
  Bytes withOld = audio;
  withOld.insert(withOld.end(), oldTag.begin(), oldTag.end());

  const GenericTag full = tagWith({{Key::TrackTitle, "New"}});
  Bytes withNew = audio;
  Bytes rendered = renderId3v1(full);
  withNew.insert(withNew.end(), rendered.begin(), rendered.end());

  // A tag whose items all map to no field still renders: it is not empty.
  GenericTag unmapped = tagWith({{Key::AlbumArtist, "X"}});
  Bytes withBlank = audio;
  Bytes blank = rawTag({}, 0, 0, 255);
  withBlank.insert(withBlank.end(), blank.begin(), blank.end());

  struct Case {
    const char* name;
    Bytes file;
    GenericTag tag;
    Bytes expected;
  };
  const std::vector<Case> cases{
      {"overwrite", withOld, full, withNew},
      {"truncate", withOld, GenericTag(TagFormat::Id3v1), audio},
      {"append", audio, full, withNew},
      {"nothing to remove", audio, GenericTag(TagFormat::Id3v1), audio},
      {"unmapped items", audio, unmapped, withBlank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::PlannedFile file(c.file);
    ASSERT_TRUE(writeTrailingId3v1(file.plan, c.tag));
    EXPECT_EQ(file.bytes(), c.expected);
  }
}

TEST(Id3v1Trailing, ATagThatReadsAsTheNewOneKeepsItsBytes) {
  // UTF-8 text, blank padding, a comment of the full 30 bytes: each reads as
  // the tag a write would give, so its bytes stay.
  Bytes utf8 = rawTag({{3, "Caf\xC3\xA9"}, {33, "Artist   "}, {97, repeat("c", 30)}}, 'c', 'c', 17);
  // A fresh render would differ in each of these fields: E9 for "é", zeros for the blanks, a
  // comment cut to 28 bytes. The file staying equal shows that the decision rests on the parsed
  // tag, not on rendered bytes.
  Bytes file{1, 2, 3};
  file.insert(file.end(), utf8.begin(), utf8.end());
  auto read = readTrailingId3v1(MemorySource(file)).value();
  ASSERT_TRUE(read);
  test::PlannedFile same(file);
  ASSERT_TRUE(writeTrailingId3v1(same.plan, *read));
  EXPECT_EQ(same.bytes(), file);

  // A changed field renders the whole tag anew, in Latin-1.
  GenericTag changed = *read;
  changed.items.front().value.text = "Caf\xC3\xA9!";
  test::PlannedFile other(file);
  ASSERT_TRUE(writeTrailingId3v1(other.plan, changed));
  const Bytes written = other.bytes();
  // Three audio bytes and the three of "TAG" put the title at 6; "é" now takes one byte, so the
  // text ends before 11.
  EXPECT_EQ(std::string(written.begin() + 6, written.begin() + 11), "Caf\xE9!");
}

}  // namespace
}  // namespace tw
