// Reading ID3v2.2, 2.3 and 2.4 tags into the GenericTag.

#include <gtest/gtest.h>

#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/id3v2/id3v2_frames.h"
#include "test/cpp/id3v2_test_bytes.h"

namespace tw {
namespace {

using namespace id3v2_test;
using Items = std::vector<std::string>;

// The unsynchronisation scheme as a writer applies it: a zero byte after
// every 0xFF that is followed by 0xE0 or more, or by zero, or ends the data.
Bytes unsynchronise(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    // The end test comes first, so in[i + 1] isn't read past the data. FF E9 becomes FF 00 E9,
    // while FF D8 stays. FF 00 has to become FF 00 00: undoing the scheme removes one zero after
    // FF, and a zero of the data itself would be lost.
    if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] >= 0xE0 || in[i + 1] == 0x00)) out.push_back(0x00);
  }
  return out;
}

// Reports a failed read with its message but returns an empty tag instead of stopping, since a
// fatal assertion can't be used in a function that returns a value. Callers must therefore check
// sizes before they index into the result.
GenericTag readOk(const Bytes& tag) {
  auto r = readId3v2(tag);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : GenericTag();
}

Items itemsOfTag24(const Bytes& frames) { return itemsOf(readOk(tagOf(4, 0, frames))); }

// In version 2.3 the scheme covers the whole tag body, while the frame sizes count the bytes
// before it was applied. The title body 00 FF E9 has size 3 but is stored in four bytes, so the
// scheme must be undone before the frames are walked, or the APIC header would be looked for one
// byte too early.
TEST(Id3v2Read, UndoesTagLevelUnsynchronisationOfAVersion23Tag) {
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  const Bytes frames = cat({frame23("TIT2", {0x00, 0xFF, 0xE9}),
                            frame23("APIC", cat({{0x00}, raw("image/jpeg"), {0x00, 0x03, 0x00}, jpeg}))});
  const Bytes stored = unsynchronise(frames);
  ASSERT_GT(stored.size(), frames.size());  // the scheme really changed the bytes

  auto tag = readOk(tagOf(3, 0x80, stored));
  EXPECT_EQ(itemsOf(tag), (Items{"TrackTitle=\xC3\xBF\xC3\xA9"}));
  ASSERT_EQ(tag.pictures.size(), 1u);
  EXPECT_EQ(tag.pictures[0].data, jpeg);
  EXPECT_EQ(tag.pictures[0].mimeType, PictureMimeType::fromText("image/jpeg"));
  EXPECT_EQ(tag.pictures[0].pictureType, 3);
  // The description was present but empty, which is read as none.
  EXPECT_EQ(tag.pictures[0].description, std::nullopt);
}

// Three-letter frames are read as their version 2.4 counterparts, in frame order. A frame that
// isn't converted is kept under its new ID, as POP becomes POPM, and dropped if it has no
// successor. The picture format is three letters instead of a MIME type: "JPG" is translated,
// while "GIF" stays as it is, with kind Other. The explicit string_view lengths carry the NULs
// inside the bodies.
TEST(Id3v2Read, ConvertsAVersion22TagWithPictures) {
  const Bytes frames = cat({
      frame22("TT2", cat({{0x01, 0xFF, 0xFE}, raw(std::string_view("H\0i\0", 4))})),
      frame22("TP1", text(0, "Artist")),
      frame22("TYE", text(0, "1999")),
      frame22("TRK", text(0, "3/12")),
      frame22("TCO", text(0, "(17)")),
      frame22("COM", cat({{0x00}, raw("eng"), raw(std::string_view("d\0nice", 6))})),
      frame22("TXX", text(0, std::string_view("ARTISTS\0A, B", 12))),
      frame22("PIC", cat({{0x00}, raw("JPG"), {0x03}, raw(std::string_view("cov\0", 4)), {0xFF, 0xD8}})),
      frame22("PIC", cat({{0x00}, raw("GIF"), {0x00, 0x00}, raw("GIF8")})),
      frame22("CRM", raw("encrypted meta frame: no successor")),
      frame22("POP", raw(std::string_view("a@b\0\x80", 5))),
  });
  auto tag = readOk(tagOf(2, 0, frames));
  EXPECT_EQ(itemsOf(tag), (Items{"TrackTitle=Hi", "TrackArtist=Artist", "RecordingDate=1999", "TrackNumber=3",
                                 "TrackTotal=12", "Genre=Rock", "Comment=nice", "TrackArtists=A, B"}));
  // The comment is item 6, not 5, because the one TRK frame gave two items.
  EXPECT_EQ(tag.items[6].language, (std::array<char, 3>{'e', 'n', 'g'}));
  EXPECT_EQ(tag.items[6].description, "d");

  ASSERT_EQ(tag.pictures.size(), 2u);
  EXPECT_EQ(tag.pictures[0].mimeType, PictureMimeType::fromText("image/jpeg"));
  EXPECT_EQ(tag.pictures[0].pictureType, 3);
  EXPECT_EQ(tag.pictures[0].description, "cov");
  EXPECT_EQ(tag.pictures[0].data, (Bytes{0xFF, 0xD8}));
  EXPECT_EQ(tag.pictures[1].mimeType, PictureMimeType::fromText("GIF"));
  EXPECT_EQ(tag.pictures[1].mimeType->kind, PictureMimeType::Kind::Other);
  EXPECT_EQ(tag.pictures[1].description, std::nullopt);
  EXPECT_EQ(tag.pictures[1].data, raw("GIF8"));

  ASSERT_EQ(tag.keptEntries.size(), 1u);  // CRM has no version 2.4 frame
  EXPECT_EQ(tag.keptEntries[0].id, "POPM");
  EXPECT_EQ(tag.keptEntries[0].flags, 0);
  EXPECT_EQ(tag.keptEntries[0].data, raw(std::string_view("a@b\0\x80", 5)));
}

TEST(Id3v2Read, InflatesCompressedFramesOfVersions23And24) {
  const Bytes title = text(3, "Compressed title");
  const Bytes packed = zlibCompress(title);
  // Counts the encoding byte too: 1 + 16 = 17 for this title.
  const auto n = static_cast<std::uint32_t>(title.size());
  struct Case {
    const char* name;
    Bytes tag;
    Items items;
  };
  // In the 2.4 flags 0x08 marks compression, 0x01 a data length indicator, 0x40 a group byte,
  // which comes before the indicator, and 0x02 unsynchronisation. Version 2.3 marks compression
  // with 0x80 and puts a plain 32-bit size in front. The indicator is only an upper bound: a huge
  // one does no harm, and 5 leaves the encoding byte and "Comp". With the tag-level flag set, a
  // frame is undone even though its own flag is clear: FF 00 E0 becomes FF E0.
  const Case cases[] = {
      {"2.4 with data length indicator", tagOf(4, 0, frame24("TIT2", cat({synchsafe(n), packed}), 0x09)),
       {"TrackTitle=Compressed title"}},
      {"2.4 grouped, compressed", tagOf(4, 0, frame24("TIT2", cat({{0x07}, synchsafe(n), packed}), 0x49)),
       {"TrackTitle=Compressed title"}},
      {"2.4 indicator larger than the data", tagOf(4, 0, frame24("TIT2", cat({synchsafe(0x0FFFFFFF), packed}), 0x09)),
       {"TrackTitle=Compressed title"}},
      {"2.4 indicator cuts the data", tagOf(4, 0, frame24("TIT2", cat({synchsafe(5), packed}), 0x09)),
       {"TrackTitle=Comp"}},
      {"2.3 with decompressed size", tagOf(3, 0, frame23("TIT2", cat({be32(n), packed}), 0x80)),
       {"TrackTitle=Compressed title"}},
      {"2.4 frame-level unsynchronisation", tagOf(4, 0, frame24("TALB", {0x00, 0xFF, 0x00, 0xE0}, 0x02)),
       {"Album=\xC3\xBF\xC3\xA0"}},
      {"2.4 tag-level flag: every frame", tagOf(4, 0x80, frame24("TALB", {0x00, 0xFF, 0x00, 0xE0})),
       {"Album=\xC3\xBF\xC3\xA0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(itemsOf(readOk(c.tag)), c.items) << c.name;

  // A compressed frame of a kind that is only kept is never inflated: it is
  // kept compressed, in the version 2.4 layout, and goes back that way.
  const Bytes priv = raw(std::string_view("owner\0data", 10));
  const Bytes stored = cat({synchsafe(10), zlibCompress(priv)});
  auto tag = readOk(tagOf(4, 0, frame24("PRIV", stored, 0x09)));
  ASSERT_EQ(tag.keptEntries.size(), 1u);
  EXPECT_EQ(tag.keptEntries[0].flags, 0x09);
  EXPECT_EQ(tag.keptEntries[0].data, stored);
  // The 2.3 frame has to end up exactly like the 2.4 one: the 32-bit size turns into a synchsafe
  // one and 0x80 into 0x09, while the packed bytes are carried over untouched.
  tag = readOk(tagOf(3, 0, frame23("PRIV", cat({be32(10), zlibCompress(priv)}), 0x80)));
  ASSERT_EQ(tag.keptEntries.size(), 1u);
  EXPECT_EQ(tag.keptEntries[0].flags, 0x09);
  EXPECT_EQ(tag.keptEntries[0].data, stored);
  // An announced size no version 2.4 header can carry: the frame is dropped.
  tag = readOk(tagOf(3, 0, frame23("PRIV", cat({be32(0xFFFFFFFF), zlibCompress(priv)}), 0x80)));
  // Four synchsafe bytes hold 28 bits, at most 0x0FFFFFFF. Dropping the frame doesn't fail the
  // read.
  EXPECT_TRUE(tag.keptEntries.empty());
}

// References in parentheses are taken one by one and the rest is a genre of its own, so
// "(17)(RX)Trance" gives three. A number is resolved only if it names a listed genre: 191 does,
// 192 stays text, and "(255)" loses just its parentheses. "017" resolves but "0017" is left as
// text, as is "(17" without its closing parenthesis. NUL separates values, each split again by the
// same rules: "4" is Disco, then "(17)Cool" gives two more.
TEST(Id3v2Read, SplitsGenresAndResolvesReferences) {
  struct Case {
    std::string_view content;
    Items genres;
  };
  const Case cases[] = {
      {"(17)(RX)Trance", {"Genre=Rock", "Genre=Remix", "Genre=Trance"}},
      {"17", {"Genre=Rock"}},
      {"+17", {"Genre=Rock"}},
      {"017", {"Genre=Rock"}},
      {"0017", {"Genre=0017"}},
      {"191", {"Genre=Psybient"}},
      {"192", {"Genre=192"}},
      {"(255)", {"Genre=255"}},
      {"(CR)", {"Genre=Cover"}},
      {"RX", {"Genre=Remix"}},
      {std::string_view("Rock\0Pop\0", 9), {"Genre=Rock", "Genre=Pop"}},
      {std::string_view("4\0(17)Cool", 10), {"Genre=Disco", "Genre=Rock", "Genre=Cool"}},
      {"(78)", {"Genre=Rock \xE2\x80\x99n\xE2\x80\x99 Roll"}},
      {"(17", {"Genre=(17"}},
      {"", {"Genre="}},  // an empty content is one empty genre, as an empty item is written
  };
  for (const auto& c : cases)
    EXPECT_EQ(itemsOfTag24(frame24("TCON", text(0, c.content))), c.genres) << c.content;
}

// Slash and NUL both separate number and total, blanks around them are ignored, and a third part
// is dropped. When a slash leaves one side empty, the content isn't taken apart but goes whole to
// the total, so "3/" and "/12" lose nothing. The NUL literal is written in two pieces because
// "\012" would be a single octal escape.
TEST(Id3v2Read, SplitsTrackAndDiscPairs) {
  struct Case {
    const char* id;
    std::string_view content;
    Items items;
  };
  const Case cases[] = {
      {"TRCK", "3/12", {"TrackNumber=3", "TrackTotal=12"}},
      {"TRCK", "3", {"TrackNumber=3"}},
      {"TRCK", "3/", {"TrackTotal=3/"}},
      {"TRCK", "/12", {"TrackTotal=/12"}},
      {"TRCK", " 3", {"TrackNumber=3"}},
      {"TRCK", " 3 / 12 ", {"TrackNumber=3", "TrackTotal=12"}},
      {"TRCK", std::string_view("3\0" "12", 4), {"TrackNumber=3", "TrackTotal=12"}},
      {"TRCK", std::string_view("3\0", 2), {"TrackNumber=3"}},
      {"TRCK", "3/12/9", {"TrackNumber=3", "TrackTotal=12"}},
      {"TRCK", "", {"TrackTotal="}},
      {"TPOS", "1/2", {"DiscNumber=1", "DiscTotal=2"}},
      {"TPOS", "/2", {"DiscTotal=/2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(itemsOfTag24(frame24(c.id, text(3, c.content))), c.items) << c.id << " " << c.content;
}

// The first byte selects the encoding: 0 Latin-1, 1 UTF-16 with a mark, 2 UTF-16BE, 3 UTF-8.
// UTF-16 without a mark is read as little-endian, and the mark of the first value holds for later
// ones that have none. Damage costs characters, not the frame: a lone surrogate becomes U+FFFD and
// the "a" behind it survives; a cut sequence gives one U+FFFD, an overlong form one for each byte.
// One trailing NUL ends the last value and adds no empty one. An unknown encoding gives no item,
// yet the tag still reads.
TEST(Id3v2Read, DecodesTheFourTextEncodings) {
  struct Case {
    const char* name;
    Bytes body;
    Items items;
  };
  const Case cases[] = {
      {"Latin-1", text(0, "caf\xE9"), {"TrackTitle=caf\xC3\xA9"}},
      {"UTF-16 little-endian mark", {1, 0xFF, 0xFE, 'c', 0, 'a', 0}, {"TrackTitle=ca"}},
      {"UTF-16 big-endian mark", {1, 0xFE, 0xFF, 0, 'c', 0, 'a'}, {"TrackTitle=ca"}},
      {"UTF-16 without mark", {1, 'c', 0, 'a', 0}, {"TrackTitle=ca"}},
      {"UTF-16BE", {2, 0, 'c', 0, 'a'}, {"TrackTitle=ca"}},
      {"UTF-16 surrogate pair", {1, 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, {"TrackTitle=\xF0\x9F\x98\x80"}},
      {"UTF-16 lone surrogate", {1, 0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}, {"TrackTitle=\xEF\xBF\xBD" "a"}},
      {"UTF-16 values, each marked", {1, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B', 0, 0},
       {"TrackTitle=A", "TrackTitle=B"}},
      {"UTF-16 values, first marked", {1, 0xFE, 0xFF, 0, 'A', 0, 0, 0, 'B'}, {"TrackTitle=A", "TrackTitle=B"}},
      {"UTF-8", text(3, "caf\xC3\xA9"), {"TrackTitle=caf\xC3\xA9"}},
      {"UTF-8 invalid byte", text(3, "a\xFF" "b"), {"TrackTitle=a\xEF\xBF\xBD" "b"}},
      {"UTF-8 cut sequence", text(3, "a\xE2\x82"), {"TrackTitle=a\xEF\xBF\xBD"}},
      {"UTF-8 overlong form", text(3, "\xC0\xAF"), {"TrackTitle=\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"one trailing NUL", text(3, std::string_view("A\0B\0", 4)), {"TrackTitle=A", "TrackTitle=B"}},
      {"empty value between", text(0, std::string_view("A\0\0B", 4)), {"TrackTitle=A", "TrackTitle=", "TrackTitle=B"}},
      {"only a terminator", text(0, std::string_view("\0", 1)), {"TrackTitle="}},
      {"nothing after the encoding", text(3, ""), {"TrackTitle="}},
      {"unknown encoding", text(7, "x"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(itemsOfTag24(frame24("TIT2", c.body)), c.items) << c.name;
}

// The description decides the key and is matched without regard to letter case, so "artists"
// counts as "ARTISTS". Values are split at NUL only: "A, B" stays one artist entry, "X\0Y" gives
// two. A description that maps to no key is carried in Other(...), the form that also holds frame
// IDs such as TCOM, where a four-character description like "MOOD" would look like one.
TEST(Id3v2Read, ConvertsUserAndLinkFramesByDescription) {
  const Bytes frames = cat({
      frame24("TXXX", text(3, std::string_view("ARTISTS\0A, B", 12))),
      frame24("TXXX", text(3, std::string_view("artists\0X\0Y", 11))),
      frame24("TXXX", text(3, std::string_view("REPLAYGAIN_TRACK_GAIN\0-6.2 dB", 29))),
      frame24("TXXX", text(3, std::string_view("MOOD\0calm", 9))),  // four characters: kept
      frame24("TXXX", text(3, std::string_view("\0nameless", 9))),  // no description: kept
      frame24("WXXX", text(0, std::string_view("Shopping\0http://s", 17))),
      frame24("WXXX", text(0, std::string_view("\0http://n", 9))),  // kept
      frame24("WOAR", raw(std::string_view("http://a\0", 9))),
      frame24("TCOM", text(0, "Bach")),
  });
  auto tag = readOk(tagOf(4, 0, frames));
  EXPECT_EQ(itemsOf(tag), (Items{"TrackArtists=A, B", "TrackArtists=X", "TrackArtists=Y",
                                 "Other(REPLAYGAIN_TRACK_GAIN)=-6.2 dB", "Other(Shopping)=<url>http://s",
                                 "Other(WOAR)=<url>http://a", "Other(TCOM)=Bach"}));
  ASSERT_EQ(tag.keptEntries.size(), 3u);
  EXPECT_EQ(tag.keptEntries[0].id, "TXXX");
  // Kept data is the whole frame body, with its encoding byte and description, so the frame can be
  // written back as it was.
  EXPECT_EQ(tag.keptEntries[0].data, text(3, std::string_view("MOOD\0calm", 9)));
  EXPECT_EQ(tag.keptEntries[1].id, "TXXX");
  EXPECT_EQ(tag.keptEntries[2].id, "WXXX");
}

// Each value of a frame gets the frame's language, but only the first gets the description: "B"
// has "eng" and an empty description. USLT has the same layout and is read the same way, under its
// own ID.
TEST(Id3v2Read, CommentsKeepLanguageAndGiveTheDescriptionToTheFirstValue) {
  const Bytes frames = cat({
      frame24("COMM", cat({{3}, raw("eng"), raw(std::string_view("desc\0A\0B", 8))})),
      frame24("USLT", cat({{0}, raw("deu"), raw(std::string_view("\0Lied", 5))})),
      frame24("COMM", cat({{1}, raw("fra"), {0xFF, 0xFE, 'd', 0, 0, 0, 'T', 0}})),
  });
  auto tag = readOk(tagOf(4, 0, frames));
  ASSERT_EQ(itemsOf(tag), (Items{"Comment=A", "Comment=B", "Other(USLT)=Lied", "Comment=T"}));
  const std::array<char, 3> eng{'e', 'n', 'g'}, deu{'d', 'e', 'u'}, fra{'f', 'r', 'a'};
  EXPECT_EQ(tag.items[0].language, eng);
  EXPECT_EQ(tag.items[0].description, "desc");
  EXPECT_EQ(tag.items[1].language, eng);
  EXPECT_EQ(tag.items[1].description, "");
  EXPECT_EQ(tag.items[2].language, deu);
  EXPECT_EQ(tag.items[3].language, fra);
  EXPECT_EQ(tag.items[3].description, "d");  // UTF-16 mark of the description holds for the text
}

// The body is encoding, MIME type up to a NUL, picture type, description up to its terminator,
// then the data. The terminator depends on the encoding: the UTF-16 description "F" ends with two
// zero bytes, and taking one would leave a stray zero in front of the data. An empty MIME type is
// read as none. A frame that ends before its picture type is skipped without failing the tag.
TEST(Id3v2Read, PicturesWithAndWithoutDescriptionAndMimeType) {
  const Bytes data{0x89, 'P', 'N', 'G'};
  const Bytes frames = cat({
      frame24("APIC", cat({{3}, raw("image/png"), {0, 3, 0}, data})),
      frame24("APIC", cat({{1}, raw("image/jpeg"), {0, 4, 0xFF, 0xFE, 'F', 0, 0, 0}, data})),
      frame24("APIC", cat({{0}, {0}, {0}, raw("x"), {0}, data})),
      frame24("APIC", cat({{0}, raw("image/webp"), {0, 0, 0}, data})),
      frame24("APIC", cat({{0}, raw("image/png")})),  // no picture type: left out
  });
  auto tag = readOk(tagOf(4, 0, frames));
  ASSERT_EQ(tag.pictures.size(), 4u);
  EXPECT_EQ(tag.pictures[0].mimeType, PictureMimeType::fromText("image/png"));
  EXPECT_EQ(tag.pictures[0].pictureType, 3);
  EXPECT_EQ(tag.pictures[0].description, std::nullopt);  // empty description is none
  EXPECT_EQ(tag.pictures[0].data, data);
  EXPECT_EQ(tag.pictures[1].pictureType, 4);
  EXPECT_EQ(tag.pictures[1].description, "F");
  EXPECT_EQ(tag.pictures[2].mimeType, std::nullopt);
  EXPECT_EQ(tag.pictures[2].description, "x");
  EXPECT_EQ(tag.pictures[3].mimeType, PictureMimeType::fromText("image/webp"));
  EXPECT_TRUE(tag.items.empty());
}

// TYER becomes the recording date on its own: TDAT and TIME are neither merged into it nor kept,
// and TSIZ is dropped too. TORY isn't converted to an item but is kept under its 2.4 name, TDOR,
// with its body unchanged.
TEST(Id3v2Read, TimestampsAndOlderDateFrames) {
  auto v24 = readOk(tagOf(4, 0, cat({frame24("TDRC", text(3, "7")), frame24("TDOR", text(3, "2001"))})));
  EXPECT_EQ(itemsOf(v24), (Items{"RecordingDate=7"}));  // not a valid timestamp, read as its text
  ASSERT_EQ(v24.keptEntries.size(), 1u);
  EXPECT_EQ(v24.keptEntries[0].id, "TDOR");

  auto v23 = readOk(tagOf(3, 0,
                          cat({frame23("TYER", text(0, "1999")), frame23("TDAT", text(0, "0102")),
                               frame23("TIME", text(0, "1200")), frame23("TORY", text(0, "1980")),
                               frame23("TSIZ", text(0, "1234"))})));
  EXPECT_EQ(itemsOf(v23), (Items{"RecordingDate=1999"}));
  ASSERT_EQ(v23.keptEntries.size(), 1u);
  EXPECT_EQ(v23.keptEntries[0].id, "TDOR");
  EXPECT_EQ(v23.keptEntries[0].data, text(0, "1980"));
}

TEST(Id3v2Read, KeepsFramesItDoesNotConvertWithVersion24Flags) {
  const Bytes junk{0xDE, 0xAD, 0xBE, 0xEF};
  struct Case {
    const char* name;
    Bytes tag;
    std::string id;
    std::uint16_t flags;
    Bytes data;
  };
  const Case cases[] = {
      {"2.4 private frame, as stored", tagOf(4, 0, frame24("PRIV", raw(std::string_view("o\0x", 3)))), "PRIV", 0,
       raw(std::string_view("o\0x", 3))},
      {"2.4 grouped frame, as stored", tagOf(4, 0, frame24("GEOB", cat({{0x05}, junk}), 0x40)), "GEOB", 0x40,
       cat({{0x05}, junk})},
      {"2.4 encrypted text frame", tagOf(4, 0, frame24("TIT2", cat({{0x80}, junk}), 0x04)), "TIT2", 0x04,
       cat({{0x80}, junk})},
      {"2.4 encrypted, tag unsynchronised", tagOf(4, 0x80, frame24("PRIV", cat({{0x80}, junk}), 0x04)), "PRIV",
       0x06, cat({{0x80}, junk})},
      {"2.3 encrypted", tagOf(3, 0, frame23("PRIV", cat({{0x81}, junk}), 0x40)), "PRIV", 0x04,
       cat({{0x81}, junk})},
      {"2.3 compressed, encrypted, grouped", tagOf(3, 0, frame23("PRIV", cat({be32(100), {0x81, 0x09}, junk}), 0xE0)),
       "PRIV", 0x4D, cat({{0x09, 0x81}, synchsafe(100), junk})},
  };
  for (const auto& c : cases) {
    auto tag = readOk(c.tag);
    EXPECT_TRUE(tag.items.empty()) << c.name;
    ASSERT_EQ(tag.keptEntries.size(), 1u) << c.name;
    EXPECT_EQ(tag.keptEntries[0].id, c.id) << c.name;
    EXPECT_EQ(tag.keptEntries[0].flags, c.flags) << c.name;
    EXPECT_EQ(tag.keptEntries[0].data, c.data) << c.name;
  }
}

TEST(Id3v2Read, SkipsExtendedHeaders) {
  const Bytes title = frame24("TIT2", text(0, "T"));
  const Bytes title23 = frame23("TIT2", text(0, "T"));
  // A 2.3 extended header size leaves out its own four bytes: 6 means 4 + 6 bytes to skip.
  EXPECT_EQ(itemsOf(readOk(tagOf(3, 0x40, cat({be32(6), {0, 0, 0, 0, 0, 0}, title23})))), (Items{"TrackTitle=T"}));
  EXPECT_EQ(itemsOf(readOk(tagOf(3, 0x40, cat({be32(10), Bytes(10, 0), title23})))), (Items{"TrackTitle=T"}));
  // In 2.4 the size is synchsafe and includes itself: 6 covers the four size bytes and the two
  // behind them.
  EXPECT_EQ(itemsOf(readOk(tagOf(4, 0x40, cat({synchsafe(6), {1, 0}, title})))), (Items{"TrackTitle=T"}));
}

// Faults in the header, the extended header or the compressed data of a converted frame fail the
// whole tag. An extended header is refused if it runs past the tag, is too short to hold its size,
// or is smaller than its own size field, as 3 is. Size bytes 80 00 00 06 are refused as well, not
// read as 6. A missing marker or a header cut short gives the "Reading" text instead of an ID3v2
// one.
TEST(Id3v2Read, FailsWithTheFormatTexts) {
  const Bytes title = frame24("TIT2", text(0, "T"));
  const std::string badExtended = "ID3v2: Found an extended header with an invalid size";
  const Bytes packed = zlibCompress(Bytes(1000, 'a'));
  // Six bytes hold a valid zlib header and the start of the data, so inflating fails for the
  // missing end and not for a bad header.
  const Bytes cutStream(packed.begin(), packed.begin() + 6);
  struct Case {
    Bytes tag;
    std::string message;
  };
  const Case cases[] = {
      {tagOf(5, 0, title), "ID3v2: Found an invalid version (v5.0), expected any major revision in: (2, 3, 4)"},
      {cat({raw("ID3"), {1, 3, 0}, synchsafe(0)}),
       "ID3v2: Found an invalid version (v1.3), expected any major revision in: (2, 3, 4)"},
      {tagOf(2, 0x40, frame22("TT2", text(0, "T"))), "ID3v2: Encountered a compressed ID3v2.2 tag"},
      {tagOf(3, 0x40, cat({be32(1000), title})), badExtended},
      {tagOf(3, 0x40, {0, 0}), badExtended},
      {tagOf(4, 0x40, cat({synchsafe(3), title})), badExtended},
      {tagOf(4, 0x40, cat({synchsafe(1000), title})), badExtended},
      {tagOf(4, 0x40, cat({{0x80, 0, 0, 6}, title})), badExtended},
      {tagOf(4, 0, frame24("TIT2", cat({synchsafe(10), raw("not zlib!")}), 0x09)),
       "ID3v2: Failed to decompress frame: incorrect header check"},
      {tagOf(4, 0, frame24("TIT2", cat({synchsafe(1000), cutStream}), 0x09)),
       "ID3v2: Failed to decompress frame: unexpected end of compressed data"},
      {tagOf(3, 0, frame23("TIT2", cat({be32(4), raw("junk")}), 0x80)),
       "ID3v2: Failed to decompress frame: incorrect header check"},
      {raw("TAG and more bytes"), "Reading: Expected a tag, found invalid data"},
      {cat({raw("ID3"), {4, 0}}), "Reading: Expected a tag, found invalid data"},
      {cat({raw("ID3"), {0xFF, 0xFF, 0}, synchsafe(0)}),
       "ID3v2: Found an invalid version (v255.255), expected any major revision in: (2, 3, 4)"},
  };
  for (const auto& c : cases) {
    auto r = readId3v2(c.tag);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// Unlike the failures above, a damaged frame sequence ends the walk and keeps what was read so
// far. An invalid ID or padding stops it for good, so the intact frame b behind them isn't found,
// whereas an empty frame is just stepped over. The walk is bounded by both the declared size and
// the bytes present: 100000 declared still reads both frames, and a declared size equal to the
// first frame hides the second.
TEST(Id3v2Read, StopsTheFrameWalkLeniently) {
  const Bytes a = frame24("TIT2", text(0, "A"));
  const Bytes b = frame24("TALB", text(0, "B"));
  struct Case {
    const char* name;
    Bytes tag;
    Items items;
  };
  const Case cases[] = {
      {"frame past the tag end", tagOf(4, 0, cat({a, raw("TALB"), synchsafe(500), {0, 0}, text(0, "B")})),
       {"TrackTitle=A"}},
      {"invalid frame ID", tagOf(4, 0, cat({a, frame24("tit2", text(0, "x")), b})), {"TrackTitle=A"}},
      {"padding", tagOf(4, 0, cat({a, Bytes(20, 0), b})), {"TrackTitle=A"}},
      {"empty frame skipped", tagOf(4, 0, cat({frame24("TPE1", {}), a, b})), {"TrackTitle=A", "Album=B"}},
      {"size beyond the bytes there", tagOf(4, 0, cat({a, b}), 100000), {"TrackTitle=A", "Album=B"}},
      {"frame beyond the declared size", tagOf(4, 0, cat({a, b}), static_cast<long>(a.size())), {"TrackTitle=A"}},
      {"no frames at all", tagOf(4, 0, {}), {}},
      {"2.2 frame past the end", tagOf(2, 0, cat({frame22("TT2", text(0, "A")), raw("TAL"), {0, 9, 0}})),
       {"TrackTitle=A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(itemsOf(readOk(c.tag)), c.items) << c.name;
}

TEST(Id3v2Read, AcceptsPlainSizesInVersion24Frames) {
  // Some writers put 32-bit sizes where version 2.4 wants synchsafe ones.
  const Bytes b = frame24("TALB", text(0, "B"));
  // 200 is stored as 00 00 00 C8, and a byte with the high bit set can't be synchsafe. 300 is
  // harder: 00 00 01 2C is also a valid synchsafe number, 128 + 44 = 172. Only what follows tells
  // them apart, since 172 bytes on there are still "x" characters, while 300 bytes on the next
  // frame begins.
  for (std::uint32_t length : {200u, 300u}) {
    const Bytes body = text(0, std::string(length - 1, 'x'));
    const Bytes frame = cat({raw("TIT2"), be32(length), {0, 0}, body});
    EXPECT_EQ(itemsOf(readOk(tagOf(4, 0, cat({frame, b})))),
              (Items{"TrackTitle=" + std::string(length - 1, 'x'), "Album=B"}))
        << length;
  }
}

TEST(Id3v2Read, BoundsInflatedFrames) {
  // 20 MiB of zeros packs into a few kilobytes: more than a frame may hold.
  const Bytes big = cat({text(0, "big"), Bytes(20u << 20, 0)});
  const Bytes packed = zlibCompress(big);
  for (std::uint32_t indicated : {0x0FFFFFFFu, 20u << 20}) {
    auto r = readId3v2(tagOf(4, 0, frame24("TXXX", cat({synchsafe(indicated), packed}), 0x09)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Attempted to read/write an abnormally large amount of data");
  }
  // For a frame that is only kept, this announced size means dropping it. TXXX gets converted, so
  // it is inflated and runs into the limit.
  auto r = readId3v2(tagOf(3, 0, frame23("TXXX", cat({be32(0xFFFFFFFF), packed}), 0x80)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Attempted to read/write an abnormally large amount of data");
}

TEST(Id3v2Read, InflatedFramesHoldNoMoreThanTheTagsBudget) {
  // The budget counts memory held by the frames inflated so far: a constant
  // plus twice the stored tag.
  EXPECT_EQ(inflateBudget(0), kInflateAllowance);
  EXPECT_EQ(inflateBudget(1000), kInflateAllowance + 2000);
  // Twice 1 GiB would exceed the cap, so the cap is the result.
  EXPECT_EQ(inflateBudget(std::size_t{1} << 30), kMaxInflatedTag);
  const Bytes title = text(3, std::string(300u << 10, 'a'));
  const Bytes frame = frame23("TIT2", cat({be32(static_cast<std::uint32_t>(title.size())), zlibCompress(title)}), 0x80);
  // Three frames of 300 KiB fit into the budget of a tag of a few kilobytes,
  // four do not.
  EXPECT_TRUE(readId3v2(tagOf(3, 0, cat({frame, frame, frame}))));
  // Each frame stays within the limit for a single one; it is their sum that fails, about 1200 KiB
  // against 900 KiB for three.
  auto r = readId3v2(tagOf(3, 0, cat({frame, frame, frame, frame})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Attempted to read/write an abnormally large amount of data");
  // Frames announcing huge sizes but inflating to a byte hold a byte each.
  Bytes many;
  // The body inflates to the encoding byte alone. Charging the announced 0xFFFFFFFF would use up
  // the budget with the first frame.
  const Bytes one = frame23("TIT2", cat({be32(0xFFFFFFFF), zlibCompress(text(3, ""))}), 0x80);
  for (int i = 0; i < 4000; ++i) many.insert(many.end(), one.begin(), one.end());
  EXPECT_TRUE(readId3v2(tagOf(3, 0, many)));
}

TEST(Id3v2Read, SurvivesDamagedTags) {
  // Every cut and a run of byte flips of tags that use every feature must
  // end in a tag or an error, never a crash or a hang.
  const Bytes title = text(3, "Compressed title");
  // Covers inflating, UTF-16 values, a description, frame-level unsynchronisation, pairs, genre
  // references, and a kept frame with group, encryption and length flags (0x45), so that damage
  // can reach each of these paths.
  const Bytes v24 = tagOf(4, 0, cat({
      frame24("TIT2", cat({synchsafe(static_cast<std::uint32_t>(title.size())), zlibCompress(title)}), 0x09),
      frame24("TXXX", text(1, std::string_view("\xFF\xFE" "A\0\0\0B\0", 8))),
      frame24("COMM", cat({{3}, raw("eng"), raw(std::string_view("d\0c", 3))})),
      frame24("APIC", cat({{3}, raw("image/png"), {0, 3, 0}, Bytes(40, 0xFF)}), 0x02),
      frame24("TRCK", text(0, "3/12")),
      frame24("TCON", text(0, "(17)(RX)x")),
      frame24("GEOB", Bytes(12, 7), 0x45),
  }));
  const Bytes v23 = tagOf(3, 0x80, cat({
      frame23("TIT2", cat({be32(static_cast<std::uint32_t>(title.size())), zlibCompress(title)}), 0x80),
      frame23("PRIV", cat({be32(9), {1, 2}, Bytes(9, 0xFF)}), 0xE0),
      frame23("TYER", text(0, "1999")),
  }));
  const Bytes v22 = tagOf(2, 0, cat({frame22("PIC", cat({{0}, raw("PNG"), {3, 0}, Bytes(9, 1)})),
                                     frame22("COM", cat({{1}, raw("eng"), {0xFF, 0xFE, 0, 0}}))}));
  // A fixed seed repeats the same damage on every run, so a crash can be reproduced. Unsigned
  // arithmetic wraps around by definition, which the generator below relies on.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (const Bytes& good : {v24, v23, v22}) {
    // Runs from no bytes at all up to the whole tag. The result is ignored, as an error is as good
    // an outcome as a tag.
    for (std::size_t n = 0; n <= good.size(); ++n) (void)readId3v2(ByteView(ByteSpan(good.data(), n)));
    for (int round = 0; round < 3000; ++round) {
      // Each round starts from the intact tag, so damage doesn't pile up until nothing gets past
      // the header.
      Bytes bad = good;
      // One to four bytes are overwritten per round. Index 3 is the lowest one chosen, which keeps
      // the "ID3" marker: without it the tag would be refused at once and the frame code would not
      // run.
      for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips)
        bad[3 + next() % (bad.size() - 3)] = static_cast<std::uint8_t>(next() >> 16);
      (void)readId3v2(bad);
    }
  }
}

}  // namespace
}  // namespace tw
