/*
 * Checks the APEv2 reader and writer on small files built in memory. The helpers lay out tags byte
 * by byte, with raw keys, flags, sizes and counts, so a test can describe both well-formed files
 * and files with damaged fields. Reading tests pass such a file to `read` and compare the result
 * through `seen`, or compare the error text. Writing tests pass it to the local `writeApeTag`,
 * which runs the library's writer on a plan over the bytes and puts the result back, and then
 * compare the whole file. That whole-file comparison fixes item order, key spelling and the
 * placement of neighbouring ID3 and Lyrics3 blocks as well as the values.
 */
#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/id3v1/id3v1.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "metadata/core/byte_writer.h"
#include "test/cpp/tag_builders.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

// One item as it is stored, with no check on its parts, so malformed keys and values can be
// expressed. In `flags`, bit 0 marks the item read-only and the next two bits give its type: 0 is
// text, 2 binary, 4 a locator. A read-only binary item therefore has flags 3, and 6 is a type the
// reader refuses.
struct RawItem {
  std::string key;
  std::uint32_t flags;
  std::string value;
};

// Takes the length from the view: a plain literal ends at its first zero byte, so text with
// embedded zeros has to come in as a `std::string` with an explicit length.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An APEv2 tag laid out by hand: header (optional), items, footer.
// The flags are those we write unless `legacyFlags` asks for the form with
// bit 30 set that some writers use.
Bytes apeTag(const std::vector<RawItem>& items, bool withHeader = true, std::uint32_t tagFlags = 0,
             std::optional<std::uint32_t> sizeOverride = std::nullopt,
             std::optional<std::uint32_t> countOverride = std::nullopt, bool legacyFlags = false) {
  // The items are rendered first because the size field in front of them depends on their length.
  // An item is its value size, its flags, the key with a closing zero byte, then the value without
  // one.
  ByteWriter body;
  for (const auto& i : items)
    body.u32le(static_cast<std::uint32_t>(i.value.size())).u32le(i.flags).text(i.key).u8(0).text(i.value);
  // The stored size covers the items and the footer but not the header. A title of "Hi" takes 4 +
  // 4 + 6 + 2 = 16 bytes, so the field holds 48 whether or not a header is written.
  auto size = sizeOverride.value_or(static_cast<std::uint32_t>(body.size() + 32));
  // An override changes just the stored number; the items laid out stay the same. That is how the
  // tests make the count or the size disagree with the bytes.
  auto count = countOverride.value_or(static_cast<std::uint32_t>(items.size()));
  ByteWriter out;
  // Header and footer have the same 32-byte layout: 8 bytes of magic, four 32-bit numbers and 8
  // zero bytes. Both use the same `size` and `count`, so an override shows up in both, and
  // `tagFlags` is merged into both.
  auto frame = [&](std::uint32_t flags) {
    out.text("APETAGEX").u32le(2000).u32le(size).u32le(count).u32le(flags | tagFlags).zeros(8);
  };
  // Bit 29 tells a header from a footer, and bit 31 says that the tag has a header.
  if (withHeader) frame(legacyFlags ? 0xE0000000 : 0xA0000000);
  out.bytes(body.view());
  // The footer's flags do not depend on `withHeader`: a footer-only tag has bit 31 set too.
  frame(legacyFlags ? 0xC0000000 : 0x80000000);
  return out.take();
}

// An ID3v1 tag is a block of exactly 128 bytes at the end of the file that begins with "TAG".
Bytes id3v1Tag() {
  Bytes b(128, 0);
  b[0] = 'T', b[1] = 'A', b[2] = 'G', b[3] = 'x';
  return b;
}

// "ID3" v2.4 (or `major`) with `size` zero bytes of body (synchsafe size below 128).
Bytes id3v2Tag(std::uint8_t size, bool footer = false, std::uint8_t major = 4, std::uint8_t flags = 0) {
  // The size byte counts the body alone, neither the 10 header bytes nor a footer. `flags` can set
  // bit 0x10 without `footer`, which gives a header that announces a footer the file does not
  // have.
  Bytes b{'I', 'D', '3', major, 0, static_cast<std::uint8_t>(flags | (footer ? 0x10 : 0)), 0, 0, 0, size};
  b.resize(10 + size, 0);
  if (footer) {
    // The footer repeats the header under the reversed magic "3DI" and adds another 10 bytes. Its
    // version is fixed at 4 whatever `major` says, so ask for a footer just with version 2.4.
    Bytes f{'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, size};
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// The six digits count "LYRICSBEGIN" and the body, but neither themselves nor the closing
// "LYRICS200". For "INDxx" that is 11 + 5 = 16, stored as "000016". The block must stay below
// 1,000,000 bytes: with a seventh digit the padding length would wrap around and the string
// constructor would throw.
Bytes lyrics3v2(std::string_view body) {
  std::string block = "LYRICSBEGIN" + std::string(body);
  std::string size = std::to_string(block.size());
  return bytesOf(block + std::string(6 - size.size(), '0') + size + "LYRICS200");
}

GenericTag textTag(std::vector<std::pair<ItemKey, std::string>> items) {
  return test::textTag(TagFormat::ApeTag, std::move(items));
}

// There are three outcomes to tell apart: an error for a damaged tag, an empty optional for a file
// without a tag, and the tag. Tests therefore check the result first and the optional inside it
// second.
Result<std::optional<GenericTag>> read(const Bytes& file) {
  MemorySource s(file);
  return readApeTag(s);
}

/// The writer on a whole file in memory: the plan's result replaces `file`
/// when the write succeeds.
Status writeApeTag(Bytes& file, const GenericTag& tag, const SaveOptions& options) {
  // The plan works over the original bytes, so `file` must not change before `planned.bytes()` has
  // produced the new ones. The qualified call reaches the library function in `tw`, which takes
  // the plan, and not this helper.
  test::PlannedFile planned(file);
  auto written = tw::writeApeTag(planned.plan, tag, options);
  if (written) file = planned.bytes();
  return written;
}

// The parts of an item that the reading tests compare. Other fields of a `TagItem`, such as its
// description, are left out, so a difference there does not fail a test that uses `seen`.
struct Seen {
  Key key;
  std::string identifier;
  ValueKind kind;
  std::string value;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const GenericTag& tag) {
  std::vector<Seen> out;
  for (const auto& i : tag.items) {
    // Binary values are held in `bytes` and the other kinds in `text`. Copying by iterators keeps
    // zero bytes, so "img\0" stays four characters long.
    std::string value =
        i.value.kind == ValueKind::Bytes ? std::string(i.value.bytes.begin(), i.value.bytes.end()) : i.value.text;
    out.push_back({i.key.key, i.key.identifier, i.value.kind, value});
  }
  return out;
}

const SaveOptions kOptions{};

TEST(Apev2Write, ExactBytesOfASmallTag) {
  Bytes file = bytesOf("audio");
  ASSERT_TRUE(writeApeTag(file, textTag({{Key::TrackTitle, "Hi"}}), kOptions));
  // Spelled out without `apeTag`, so the layout is checked independently of the helper that most
  // writing tests compare against. 0xD0 0x07 is version 2000 and 0x30 the size: 16 bytes of item
  // and 32 of footer. The two frames differ in the top flag byte alone, 0xA0 against 0x80.
  const Bytes expected = concat({
      bytesOf("audio"),
      bytesOf("APETAGEX"),
      {0xD0, 0x07, 0, 0, 0x30, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x02, 0, 0, 0, 0, 0, 0, 0},
      bytesOf(std::string("Title\0Hi", 8)),
      bytesOf("APETAGEX"),
      {0xD0, 0x07, 0, 0, 0x30, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
  });
  EXPECT_EQ(file, expected);
}

// Pins the order of the output. Ordinary items keep the order they have in the tag, then come
// "Track" and "Disc", and the front cover is last. So the total given first of all still ends up
// behind the binary item, joined with the first track number as "3/12".
TEST(Apev2Write, ItemKindsOrderAndNumberPairs) {
  GenericTag tag = textTag({{Key::TrackTotal, "12"},
                            {Key::TrackTitle, "T"},
                            {Key::Year, "2024"},
                            {Key::RecordingDate, "2024-01-02"},  // no APEv2 identifier
                            {Key::DiscNumber, "1"},
                            {Key::TrackNumber, "3"},
                            {Key::TrackNumber, "4"},  // only the first counts
                            {ItemKey::other("MOOD"), "calm"}});
  TagItem url;
  url.key = ItemKey::other("Homepage");
  url.value = ItemValue::ofUrl("http://x");
  tag.items.push_back(url);
  TagItem bin;
  // This item uses the key that belongs to the front cover. It does not appear in the expected
  // bytes; the one item under that key comes from the picture of type 3.
  bin.key = ItemKey::other("Cover Art (Front)");
  bin.value = ItemValue::ofBytes({0, 1, 2});
  tag.items.push_back(bin);
  TagItem bad;
  bad.key = ItemKey::other("TAG");  // a key readers refuse is not written
  bad.value = ItemValue::ofText("x");
  tag.items.push_back(bad);
  bin.key = ItemKey::other("Cover Art (Back)");
  tag.items.push_back(bin);
  // Only a front cover is stored, as the item "Cover Art (Front)" at the end.
  tag.pictures.push_back(TagPicture{4, std::nullopt, std::nullopt, {4}});
  // With no description to use as a file name, the stored value starts with "cover" and a zero
  // byte, followed by the picture's three bytes: 5 + 1 + 3 = 9.
  tag.pictures.push_back(TagPicture{3, std::nullopt, std::nullopt, {1, 2, 3}});

  Bytes file;
  ASSERT_TRUE(writeApeTag(file, tag, kOptions));
  Bytes expected = apeTag({{"Title", 0, "T"},
                           {"Year", 0, "2024"},
                           {"MOOD", 0, "calm"},
                           {"Homepage", 4, "http://x"},
                           {"Cover Art (Back)", 2, std::string("\0\1\2", 3)},
                           {"Track", 0, "3/12"},
                           {"Disc", 0, "1"},
                           {"Cover Art (Front)", 2, std::string("cover\0\1\2\3", 9)}});
  EXPECT_EQ(file, expected);
}

TEST(Apev2Write, NumberPairTexts) {
  // `stored` is the expected item value; without one, no item may be written at all. A total alone
  // gets the number 0, giving "0/12", and text that is no number is passed through, so "x" and "y"
  // become "x/y".
  struct Case {
    std::optional<std::string> number, total;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases{
      {"3", "12", "3/12"},
      {"3", std::nullopt, "3"},
      {std::nullopt, "12", "0/12"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"70000", std::nullopt, "70000"},
      {"x", "y", "x/y"},
  };
  for (const auto& c : cases) {
    for (auto [number, total, name] : {std::tuple{Key::TrackNumber, Key::TrackTotal, "Track"},
                                       std::tuple{Key::DiscNumber, Key::DiscTotal, "Disc"}}) {
      SCOPED_TRACE(name);
      // The album keeps the tag from being empty in the case with neither number nor total. An
      // empty tag makes the writer remove the tag, so there would be no file to compare with.
      GenericTag tag = textTag({{Key::Album, "A"}});
      if (c.number) tag.items.push_back(textTag({{number, *c.number}}).items[0]);
      if (c.total) tag.items.push_back(textTag({{total, *c.total}}).items[0]);
      Bytes file;
      ASSERT_TRUE(writeApeTag(file, tag, kOptions));
      std::vector<RawItem> items{{"Album", 0, "A"}};
      if (c.stored) items.push_back({name, 0, *c.stored});
      EXPECT_EQ(file, apeTag(items));
    }
  }
}

// Keys match whatever their case, and known ones lose their stored spelling, which is why
// `identifier` is empty for them. Unknown keys keep theirs. The front cover turns into a picture
// whose data begins after the file name's zero byte, while "Cover Art (Back)" stays a binary item
// with its value untouched.
TEST(Apev2Read, ItemsTrackSplitAndKinds) {
  Bytes file = concat({bytesOf("audio"),
                       apeTag({{"TITLE", 0, "T"},
                               {"Track", 0, "3/12"},
                               {"disc", 0, "2"},
                               {"ALBUMARTIST", 0, "AA"},
                               {"cover art (front)", 2, std::string("f.gif\0img", 9)},
                               {"Cover Art (Back)", 2, std::string("img\0", 4)},
                               {"Site", 4, "http://x"},
                               {"Odd", 1, "ro"}}),
                       id3v1Tag()});
  auto tag = read(file);
  ASSERT_TRUE(tag) << tag.error().message;
  ASSERT_TRUE(*tag);
  EXPECT_EQ((*tag)->format, TagFormat::ApeTag);
  ASSERT_EQ((*tag)->pictures.size(), 1u);
  EXPECT_EQ((*tag)->pictures[0].data, bytesOf("img"));
  EXPECT_EQ(seen(**tag), (std::vector<Seen>{{Key::TrackTitle, "", ValueKind::Text, "T"},
                                            {Key::TrackNumber, "", ValueKind::Text, "3"},
                                            {Key::TrackTotal, "", ValueKind::Text, "12"},
                                            {Key::DiscNumber, "", ValueKind::Text, "2"},
                                            {Key::AlbumArtist, "", ValueKind::Text, "AA"},
                                            {Key::Other, "Cover Art (Back)", ValueKind::Bytes, std::string("img\0", 4)},
                                            {Key::Other, "Site", ValueKind::Url, "http://x"},
                                            {Key::Other, "Odd", ValueKind::Text, "ro"}}));
  // Read back and written again, the tag comes out under the table's spellings;
  // the untouched cover item keeps its own key and file name, at the end.
  Bytes again;
  // The target is an empty file, so there is no old tag whose items could be kept. "Odd" was read
  // from a read-only item but comes out with flags 0: the bit does not travel with the generic
  // tag.
  ASSERT_TRUE(writeApeTag(again, **tag, kOptions));
  EXPECT_EQ(again, apeTag({{"Title", 0, "T"},
                           {"Album Artist", 0, "AA"},
                           {"Cover Art (Back)", 2, std::string("img\0", 4)},
                           {"Site", 4, "http://x"},
                           {"Odd", 0, "ro"},
                           {"Track", 0, "3/12"},
                           {"Disc", 0, "2"},
                           {"cover art (front)", 2, std::string("f.gif\0img", 9)}}));
}

TEST(Apev2Read, AcceptsTheFlagsOfEitherForm) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    for (bool withHeader : {false, true}) {
      const Bytes tag = apeTag({{"Title", 0, "t"}}, withHeader, 0, std::nullopt, std::nullopt, legacy);
      // The first file is found through the footer ahead of the ID3v1 tag, the second through the
      // header right behind the ID3v2 tag, so header and footer flags are both put to use.
      for (const Bytes& file :
           {concat({bytesOf("audio"), tag, id3v1Tag()}), concat({id3v2Tag(4), tag, bytesOf("a")})}) {
        // The first byte is enough to tell the files apart: 'I' begins "ID3", while the other file
        // begins with "audio".
        if (!withHeader && file[0] == 'I') continue;  // a tag at the start needs its header
        auto r = read(file);
        ASSERT_TRUE(r) << r.error().message;
        ASSERT_TRUE(*r);
        EXPECT_EQ(seen(**r), (std::vector<Seen>{{Key::TrackTitle, "", ValueKind::Text, "t"}}));
      }
    }
  }
}

TEST(Apev2Read, ATagOf131BytesIsNotTakenForAnId3v1Tag) {
  // With its header, this tag puts the "TAG" of "APETAGEX" 128 bytes from
  // the end of the file, where an ID3v1 tag would start.
  const Bytes tag = apeTag({{"Title", 0, std::string(53, 'x')}});
  ASSERT_EQ(tag.size(), 131u);
  const Bytes file = concat({bytesOf("audio"), tag});
  auto r = read(file);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ(*firstTextOf(**r, Key::TrackTitle), std::string(53, 'x'));
  // The ID3v1 reader has to refuse the match by itself, since other code may ask it directly.
  // Success with an empty optional is expected, not an error.
  MemorySource s(file);
  auto v1 = readTrailingId3v1(s);
  ASSERT_TRUE(v1);
  EXPECT_FALSE(*v1);
}

TEST(Apev2Read, FindsTheTagWhereverItMayBe) {
  Bytes tag = apeTag({{"Title", 0, "here"}});
  struct Case {
    const char* name;
    Bytes file;
  };
  // A tag counts in two places: at the end, ahead of a trailing ID3v1 tag and Lyrics3 block, or at
  // the start, directly or behind an ID3v2 tag. Behind `id3v2Tag(20)` it starts at byte 30, and a
  // real ID3v2 footer moves that to 40. In the last two cases bit 0x10 is set but the tag still
  // starts at 30, so the flag alone must not add the 10 bytes.
  const std::vector<Case> cases{
      {"at the end", concat({bytesOf("audio"), tag})},
      {"before ID3v1", concat({bytesOf("audio"), tag, id3v1Tag()})},
      {"before Lyrics3 v2 and ID3v1", concat({bytesOf("audio"), tag, lyrics3v2("INDxx"), id3v1Tag()})},
      {"footer only", concat({bytesOf("audio"), apeTag({{"Title", 0, "here"}}, false)})},
      {"at the start", concat({tag, bytesOf("audio")})},
      {"behind ID3v2", concat({id3v2Tag(20), tag, bytesOf("audio")})},
      {"behind ID3v2 with footer", concat({id3v2Tag(20, true), tag, bytesOf("audio"), id3v1Tag()})},
      // Only version 2.4 has a footer: in a 2.3 header the 0x10 bit is no footer flag.
      {"behind ID3v2.3 with bit 0x10 set", concat({id3v2Tag(20, false, 3, 0x10), tag, bytesOf("audio")})},
      {"behind ID3v2 whose footer flag has no footer", concat({id3v2Tag(20, false, 4, 0x10), tag, bytesOf("audio")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.file);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(*r);
    EXPECT_EQ(seen(**r), (std::vector<Seen>{{Key::TrackTitle, "", ValueKind::Text, "here"}}));
  }
  // The last file holds a complete tag with other data on both sides. It is neither at the end nor
  // right behind the ID3v2 tag, so it must not be found: the reader does not search through the
  // audio.
  for (const Bytes& none : {Bytes{}, bytesOf("audio"), concat({bytesOf("audio"), id3v1Tag()}),
                            concat({id3v2Tag(20), bytesOf("audio"), tag, bytesOf("more")})}) {
    auto r = read(none);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
}

TEST(Apev2Read, MalformedItemsFailWithTheirText) {
  const std::string tooLong(256, 'k');
  struct Case {
    RawItem item;
    const char* message;
  };
  // Keys must have 2 to 255 printable ASCII characters, and the reserved names are refused in
  // upper, lower or mixed case. The byte 0xC3 needs a continuation byte, which 0x28 is not, and
  // 0xFF cannot occur in UTF-8.
  const std::vector<Case> cases{
      {{"A", 0, "v"}, "APE tag item key has an invalid length (< 2 || > 255)"},
      {{"", 0, "v"}, "APE tag item key has an invalid length (< 2 || > 255)"},
      {{tooLong, 0, "v"}, "APE tag item key has an invalid length (< 2 || > 255)"},
      {{"Ke\x7Fy", 0, "v"}, "APE tag item key contains invalid characters"},
      {{"Ke\xC3\xA9", 0, "v"}, "APE tag item key contains invalid characters"},
      {{"Ke\ty", 0, "v"}, "APE tag item key contains invalid characters"},
      {{"tag", 0, "v"}, "APE tag item contains an illegal key"},
      {{"Id3", 0, "v"}, "APE tag item contains an illegal key"},
      {{"OGGS", 0, "v"}, "APE tag item contains an illegal key"},
      {{"mp+", 0, "v"}, "APE tag item contains an illegal key"},
      {{"Key", 6, "v"}, "APE tag item contains an invalid item type"},
      {{"Key", 0, "\xC3\x28"}, "Failed to convert text item into a UTF-8 string"},
      {{"Key", 4, "\xFF"}, "Failed to convert locator item into a UTF-8 string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A good item comes first, so the test also shows that one bad item fails the whole read
    // instead of being skipped.
    auto r = read(concat({bytesOf("audio"), apeTag({{"Title", 0, "ok"}, c.item})}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  // 255 characters and a binary value that is no UTF-8 are fine.
  auto ok = read(apeTag({{std::string(255, 'k'), 0, "v"}, {"Bin", 2, "\xFF"}}));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ((*ok)->items.size(), 2u);
}

TEST(Apev2Read, HostileSizesFailWithoutReadingMore) {
  const char* kSizeMismatch = "Encountered an invalid item size, either too big or too small to be valid";
  // A value size running past the items.
  Bytes longValue = apeTag({{"Title", 0, "abc"}});
  // Byte 32 is the first after the header, where the item's value size is stored. Lowest byte
  // first, these four make 0x7FFFFFFF.
  longValue[32] = 0xFF, longValue[33] = 0xFF, longValue[34] = 0xFF, longValue[35] = 0x7F;
  // A key without its NUL before the items end.
  ByteWriter cut;
  // Eight bytes of size and flags and three of key make 11, so the footer gives 11 + 32 = 43 as
  // the tag's size. The size itself is right; what is missing is the zero byte before the footer
  // begins.
  cut.u32le(1).u32le(0).text("Key");
  Bytes unterminated = concat({cut.view(), bytesOf("APETAGEX"), {0xD0, 7, 0, 0,    43, 0, 0, 0, 1, 0, 0, 0,
                                                                 0,    0, 0, 0xC0, 0,  0, 0, 0, 0, 0, 0, 0}});

  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // "size just beyond" is the closest miss: the file has 1 + 12 + 32 = 45 bytes and the tag claims
  // 46. In the case with the header at the start, the "x" keeps the footer from being the last 32
  // bytes, so the tag is reached through its header.
  const std::vector<Case> cases{
      {"size beyond the file", concat({bytesOf("audio"), apeTag({}, false, 0, 0xFFFFFFF0u)}),
       "APE tag has an invalid size (> file size)"},
      {"size just beyond", concat({bytesOf("a"), apeTag({{"Ab", 0, "c"}}, false, 0, 1 + 12 + 32 + 1)}),
       "APE tag has an invalid size (> file size)"},
      {"size below a footer", concat({bytesOf("audio"), apeTag({}, false, 0, 31)}),
       "APE tag has an invalid size (< 32)"},
      {"header at the start beyond the file", concat({id3v2Tag(4), apeTag({}, true, 0, 0x7FFFFFFF), bytesOf("x")}),
       "APE tag has an invalid size (> file size)"},
      {"value too long", longValue, kSizeMismatch},
      {"unterminated key", unterminated, kSizeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    // The writer checks the same bytes first and leaves the file alone.
    Bytes file = c.file;
    auto w = writeApeTag(file, textTag({{Key::Album, "A"}}), kOptions);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message, c.message);
    EXPECT_EQ(file, c.file);
  }
}

TEST(Apev2Read, ItemCountIsBoundedByTheBytes) {
  // A count of four billion over one real item reads that item and stops.
  auto r = read(apeTag({{"Title", 0, "t"}}, true, 0, std::nullopt, 0xFFFFFFFFu));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(seen(**r), (std::vector<Seen>{{Key::TrackTitle, "", ValueKind::Text, "t"}}));
  // A count below the items present stops early.
  auto fewer = read(apeTag({{"Title", 0, "t"}, {"Album", 0, "a"}}, true, 0, std::nullopt, 1));
  ASSERT_TRUE(fewer);
  EXPECT_EQ((*fewer)->items.size(), 1u);
}

TEST(Apev2Read, ReadsOnlyTheTagsBytes) {
  Bytes tag = apeTag({{"Title", 0, "t"}});
  test::CountingSource s(concat({Bytes(100000, 0x55), tag, id3v1Tag()}));
  auto r = readApeTag(s);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  // The tag has 79 bytes and the ID3v1 tag 128, together 207. The limit leaves some room for small
  // probes, but a pass over the 100,000 bytes in front would exceed it by far.
  EXPECT_LT(s.bytesRead(), 300u);
}

TEST(Apev2Write, PlacementAtTheEnd) {
  const Bytes audio = bytesOf("audio");
  const Bytes oldTag = apeTag({{"Title", 0, "old"}});
  const Bytes lyrics = lyrics3v2("IND00");
  const GenericTag tag = textTag({{Key::TrackTitle, "new"}});
  const Bytes newTag = apeTag({{"Title", 0, "new"}});
  const GenericTag empty(TagFormat::ApeTag);

  // `tag` is a reference, so the tags named in the cases must be declared before the list and
  // outlive it.
  struct Case {
    const char* name;
    Bytes file;
    const GenericTag& tag;
    Bytes expected;
  };
  // Whatever place the old tag had, the new one goes to the end, ahead of Lyrics3 and ID3v1, which
  // keep their bytes. A tag at the start is removed in the same save, so the file does not end up
  // with two. An empty tag removes both and adds nothing, and a new tag gets a header even where
  // the old one had just a footer.
  const std::vector<Case> cases{
      {"append", audio, tag, concat({audio, newTag})},
      {"before ID3v1", concat({audio, id3v1Tag()}), tag, concat({audio, newTag, id3v1Tag()})},
      {"replace", concat({audio, oldTag}), tag, concat({audio, newTag})},
      {"replace before Lyrics3 v2 and ID3v1", concat({audio, oldTag, lyrics, id3v1Tag()}), tag,
       concat({audio, newTag, lyrics, id3v1Tag()})},
      {"replace a footer-only tag", concat({audio, apeTag({{"Title", 0, "old"}}, false), id3v1Tag()}), tag,
       concat({audio, newTag, id3v1Tag()})},
      {"remove", concat({audio, oldTag, id3v1Tag()}), empty, concat({audio, id3v1Tag()})},
      {"nothing to remove", concat({audio, id3v1Tag()}), empty, concat({audio, id3v1Tag()})},
      {"remove the tag at the start", concat({id3v2Tag(8), apeTag({{"Title", 0, "front"}}), audio, id3v1Tag()}), tag,
       concat({id3v2Tag(8), audio, newTag, id3v1Tag()})},
      {"remove both", concat({apeTag({{"Title", 0, "front"}}), audio, oldTag}), empty, audio},
      {"a file that is only the tag", oldTag, tag, newTag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.file;
    auto w = writeApeTag(file, c.tag, kOptions);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(file, c.expected);
  }
}

TEST(Apev2Write, ReadOnlyItemsAreKeptBesideTheNewItems) {
  const Bytes audio = bytesOf("audio");
  const GenericTag tag = textTag({{Key::Album, "new"}, {Key::TrackTitle, "mine"}});
  const GenericTag empty(TagFormat::ApeTag);
  const Bytes mixed = apeTag({{"Title", 1, "locked"}, {"Artist", 0, "free"}, {"Pic", 3, "b"}});
  const Bytes kept = apeTag({{"Title", 1, "locked"}, {"Pic", 3, "b"}});

  struct Case {
    const char* name;
    Bytes file;
    const GenericTag& tag;
    bool respect;
    Bytes expected;
  };
  // A kept item replaces a new one with the same key and takes its position, so the locked title
  // follows the album, while a kept item with no counterpart, such as "Pic", goes first. Kept
  // items from a tag at the start move to the end, ahead of those from the end tag. The tag's own
  // read-only flag survives only together with a read-only item: in the last case nothing is kept
  // and the flag is dropped.
  const std::vector<Case> cases{
      {"write", concat({audio, mixed, id3v1Tag()}), tag, true,
       concat({audio, apeTag({{"Pic", 3, "b"}, {"Album", 0, "new"}, {"Title", 1, "locked"}}), id3v1Tag()})},
      {"clear", concat({audio, mixed}), empty, true, concat({audio, kept})},
      {"tag flagged read-only", concat({audio, apeTag({{"Title", 1, "locked"}}, true, 1)}), tag, true,
       concat({audio, apeTag({{"Album", 0, "new"}, {"Title", 1, "locked"}}, true, 1)})},
      {"in the tag at the start", concat({id3v2Tag(4), mixed, audio}), empty, true, concat({id3v2Tag(4), audio, kept})},
      {"from both tags", concat({apeTag({{"Album", 1, "a"}}), audio, apeTag({{"Title", 1, "b"}})}), empty, true,
       concat({audio, apeTag({{"Album", 1, "a"}, {"Title", 1, "b"}})})},
      {"not respected", concat({audio, mixed}), tag, false,
       concat({audio, apeTag({{"Album", 0, "new"}, {"Title", 0, "mine"}})})},
      {"no read-only items", concat({audio, apeTag({{"Title", 0, "x"}}, true, 1)}), tag, true,
       concat({audio, apeTag({{"Album", 0, "new"}, {"Title", 0, "mine"}})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaveOptions options;
    // Set per case because it decides whether the old items count at all: when false, "Pic"
    // disappears and the title becomes "mine".
    options.respectReadOnly = c.respect;
    Bytes file = c.file;
    auto w = writeApeTag(file, c.tag, options);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(file, c.expected);
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

using namespace std::string_literals;

TEST(Apev2Read, TextItemsHoldOneValueBetweenEachTwoZeroBytes) {
  // The `s` suffix keeps the zero bytes inside the literals. The "4" of the track value is added
  // separately because "\04" would be read as a single octal escape.
  Bytes file = concat({bytesOf("audio"), apeTag({{"Artists", 0, "Alice\0Bob"s},
                                                 {"ARTIST", 0, "\0Alice\0\0Bob\0"s},
                                                 {"Mood", 0, "calm\0bright"s},
                                                 {"Comment", 0, "\0"s},
                                                 {"Track", 0, "3/12\0"s + "4"},
                                                 {"Site", 4, "a\0b"s}})});
  auto tag = read(file);
  ASSERT_TRUE(tag) << tag.error().message;
  // Empty parts between zero bytes are dropped, so the five zero-separated parts of "ARTIST" give
  // two values. An item with nothing but empty parts still gives one empty value, as "Comment"
  // shows. Each track value is split at its slash separately, so "3/12" and "4" give number, total
  // and number.
  EXPECT_EQ(seen(**tag), (std::vector<Seen>{{Key::TrackArtists, "", ValueKind::Text, "Alice"},
                                            {Key::TrackArtists, "", ValueKind::Text, "Bob"},
                                            {Key::TrackArtist, "", ValueKind::Text, "Alice"},
                                            {Key::TrackArtist, "", ValueKind::Text, "Bob"},
                                            {Key::Other, "Mood", ValueKind::Text, "calm"},
                                            {Key::Other, "Mood", ValueKind::Text, "bright"},
                                            {Key::Comment, "", ValueKind::Text, ""},
                                            {Key::TrackNumber, "", ValueKind::Text, "3"},
                                            {Key::TrackTotal, "", ValueKind::Text, "12"},
                                            {Key::TrackNumber, "", ValueKind::Text, "4"},
                                            // A locator is one value, zero bytes and all.
                                            {Key::Other, "Site", ValueKind::Url, "a\0b"s}}));
}

TEST(Apev2Write, TheValuesOfAKeyShareOneItemAndUnchangedItemsKeepTheirBytes) {
  // New values of one key go into one item, between zero bytes.
  Bytes fresh;
  // The title stands between the two artists in the tag, yet both artists land in the one item, at
  // the position of the first.
  ASSERT_TRUE(writeApeTag(fresh, textTag({{Key::TrackArtist, "A"}, {Key::TrackTitle, "T"}, {Key::TrackArtist, "B"}}),
                          kOptions));
  EXPECT_EQ(fresh, apeTag({{"Artist", 0, "A\0B"s}, {"Title", 0, "T"}}));

  // Items as another writer laid them out: upper-case keys, empty values,
  // the track first.
  const Bytes tag = apeTag({{"TRACK", 0, "3"},
                            {"ARTIST", 0, "Alice\0\0Bob\0"s},
                            {"TITLE", 0, "Old"},
                            {"GENRE", 0, "Pop"}});
  const Bytes file = concat({bytesOf("audio"), tag, id3v1Tag()});
  // The local variable hides the helper of the same name, even inside its own initializer, so the
  // call has to be qualified.
  auto read = tw::read(file);
  ASSERT_TRUE(read);

  // Written back as read, or with the same values given anew, nothing changes.
  Bytes same = file;
  ASSERT_TRUE(writeApeTag(same, **read, kOptions));
  EXPECT_EQ(same, file);
  // The values are given in another order than the file has them. The file must still come out
  // identical: equal values keep the old bytes, with the empty parts in "ARTIST" and the track in
  // first place.
  GenericTag given = textTag({{Key::TrackArtist, "Alice"}, {Key::TrackArtist, "Bob"}, {Key::Genre, "Pop"},
                              {Key::TrackTitle, "Old"}, {Key::TrackNumber, "3"}});
  Bytes regiven = file;
  ASSERT_TRUE(writeApeTag(regiven, given, kOptions));
  EXPECT_EQ(regiven, file);

  // A new title: every other item keeps its key and value bytes.
  GenericTag changed = **read;
  // Just the title's text changes. Its item is then rendered anew under the table's spelling
  // "Title", while the others keep theirs. Since the tag is now rebuilt, "TRACK" moves behind the
  // ordinary items, although its key and value stay as they were.
  for (auto& item : changed.items)
    if (item.key.key == Key::TrackTitle) item.value.text = "New";
  Bytes written = file;
  ASSERT_TRUE(writeApeTag(written, changed, kOptions));
  EXPECT_EQ(written, concat({bytesOf("audio"),
                             apeTag({{"ARTIST", 0, "Alice\0\0Bob\0"s},
                                     {"Title", 0, "New"},
                                     {"GENRE", 0, "Pop"},
                                     {"TRACK", 0, "3"}}),
                             id3v1Tag()}));
}

}  // namespace
}  // namespace tw
