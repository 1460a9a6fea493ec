/*
 * Checks the mapping between keys and the identifiers written in each tag format, in both
 * directions. The table of rows is the shared expectation: one test sends its rows through
 * identifierFor, the next sends the rows that have an identifier back through keyFor. The two
 * directions are not exact inverses, because a number and its total can share one identifier, and
 * because reading accepts aliases and other letter cases that writing does not produce. The
 * remaining tests cover those differences and the identifiers without a key of their own, which
 * travel as ItemKey::other together with their text.
 */
#include "metadata/keys/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

using F = TagFormat;
using K = Key;

// One expectation of the table, used in both directions. A new key or format needs its rows here,
// since the table tests see nothing that is not listed.
struct Row {
  Key key;
  TagFormat format;
  // Empty when the format has no identifier for the key. Such a row still tests the writing
  // direction, where identifierFor must return nullopt, and is skipped when reading back.
  std::optional<std::string> identifier;
};

// The written identifier of every key the system stores, per format.
const std::vector<Row> kTable{
    {K::TrackTitle, F::Id3v2, "TIT2"},
    {K::TrackArtist, F::Id3v2, "TPE1"},
    {K::TrackArtists, F::Id3v2, "ARTISTS"},
    {K::Album, F::Id3v2, "TALB"},
    {K::AlbumArtist, F::Id3v2, "TPE2"},
    {K::Year, F::Id3v2, std::nullopt},
    {K::RecordingDate, F::Id3v2, "TDRC"},
    {K::Genre, F::Id3v2, "TCON"},
    {K::TrackNumber, F::Id3v2, "TRCK"},
    {K::TrackTotal, F::Id3v2, "TRCK"},
    {K::DiscNumber, F::Id3v2, "TPOS"},
    {K::DiscTotal, F::Id3v2, "TPOS"},
    {K::Comment, F::Id3v2, "COMM"},
    {K::Encoder, F::Id3v2, std::nullopt},

    {K::TrackTitle, F::ApeTag, "Title"},
    {K::TrackArtist, F::ApeTag, "Artist"},
    {K::TrackArtists, F::ApeTag, "Artists"},
    {K::Album, F::ApeTag, "Album"},
    {K::AlbumArtist, F::ApeTag, "Album Artist"},
    {K::Year, F::ApeTag, "Year"},
    {K::RecordingDate, F::ApeTag, std::nullopt},
    {K::Genre, F::ApeTag, "Genre"},
    {K::TrackNumber, F::ApeTag, "Track"},
    {K::TrackTotal, F::ApeTag, "Track"},
    {K::DiscNumber, F::ApeTag, "Disc"},
    {K::DiscTotal, F::ApeTag, "Disc"},
    {K::Comment, F::ApeTag, "Comment"},
    {K::Encoder, F::ApeTag, std::nullopt},

    {K::TrackTitle, F::VorbisComment, "TITLE"},
    {K::TrackArtist, F::VorbisComment, "ARTIST"},
    {K::TrackArtists, F::VorbisComment, "ARTISTS"},
    {K::Album, F::VorbisComment, "ALBUM"},
    {K::AlbumArtist, F::VorbisComment, "ALBUMARTIST"},
    {K::Year, F::VorbisComment, "YEAR"},
    {K::RecordingDate, F::VorbisComment, "DATE"},
    {K::Genre, F::VorbisComment, "GENRE"},
    {K::TrackNumber, F::VorbisComment, "TRACKNUMBER"},
    {K::TrackTotal, F::VorbisComment, "TRACKTOTAL"},
    {K::DiscNumber, F::VorbisComment, "DISCNUMBER"},
    {K::DiscTotal, F::VorbisComment, "DISCTOTAL"},
    {K::Comment, F::VorbisComment, "COMMENT"},
    {K::Encoder, F::VorbisComment, "ENCODER"},

    {K::TrackTitle, F::IlstAtom, "\xC2\xA9nam"},
    {K::TrackArtist, F::IlstAtom,
     "\xC2\xA9"
     "ART"},
    {K::TrackArtists, F::IlstAtom, "----:com.apple.iTunes:ARTISTS"},
    {K::Album, F::IlstAtom,
     "\xC2\xA9"
     "alb"},
    {K::AlbumArtist, F::IlstAtom, "aART"},
    {K::Year, F::IlstAtom, std::nullopt},
    {K::RecordingDate, F::IlstAtom,
     "\xC2\xA9"
     "day"},
    {K::Genre, F::IlstAtom, "\xC2\xA9gen"},
    {K::TrackNumber, F::IlstAtom, "trkn"},
    {K::TrackTotal, F::IlstAtom, "trkn"},
    {K::DiscNumber, F::IlstAtom, "disk"},
    {K::DiscTotal, F::IlstAtom, "disk"},
    {K::Comment, F::IlstAtom,
     "\xC2\xA9"
     "cmt"},
    {K::Encoder, F::IlstAtom, std::nullopt},

    {K::TrackTitle, F::InfoChunk, "INAM"},
    {K::TrackArtist, F::InfoChunk, "IART"},
    {K::TrackArtists, F::InfoChunk, std::nullopt},
    {K::Album, F::InfoChunk, "IPRD"},
    {K::AlbumArtist, F::InfoChunk, std::nullopt},
    {K::Year, F::InfoChunk, std::nullopt},
    {K::RecordingDate, F::InfoChunk, "ICRD"},
    {K::Genre, F::InfoChunk, "IGNR"},
    {K::TrackNumber, F::InfoChunk, "IPRT"},
    {K::TrackTotal, F::InfoChunk, "IFRM"},
    {K::DiscNumber, F::InfoChunk, std::nullopt},
    {K::DiscTotal, F::InfoChunk, std::nullopt},
    {K::Comment, F::InfoChunk, "ICMT"},

    // Mapped by position and chunk ID: no identifiers at all.
    {K::TrackTitle, F::Id3v1, std::nullopt},
    {K::Comment, F::Id3v1, std::nullopt},
    {K::TrackTitle, F::AiffTextChunks, std::nullopt},
};

// Casts key and format to int for the trace, so a failure shows their enum values and not their
// names.
TEST(KeysTable, IdentifierOfEveryKeyInEveryFormat) {
  for (const auto& row : kTable) {
    SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(row.key) << " format "
                                    << static_cast<int>(row.format));
    // No row holds Key::Other, so the OtherKeys policy must make no difference: both calls have to
    // give the identifier of the row, or nullopt where it has none.
    EXPECT_EQ(identifierFor(row.key, row.format, OtherKeys::Refused), row.identifier);
    EXPECT_EQ(identifierFor(row.key, row.format, OtherKeys::OwnText), row.identifier);
  }
}

// Runs the table backwards through keyFor. The result equals the key of the row except for the
// number half of a shared pair, which the lambda replaces by the total.
TEST(KeysTable, EveryWrittenIdentifierReadsBackAsItsKey) {
  // Number pairs share one identifier, which reads as the total key.
  auto readBack = [](Key k) {
    switch (k) {
      case K::TrackNumber:
        return K::TrackTotal;
      case K::DiscNumber:
        return K::DiscTotal;
      default:
        return k;
    }
  };
  for (const auto& row : kTable) {
    if (!row.identifier) continue;
    SCOPED_TRACE(*row.identifier);
    // In these three formats the table gives number and total the same identifier. In the others
    // that store both, the two are distinct, such as TRACKNUMBER and TRACKTOTAL, so each must read
    // back as itself.
    bool pairFormat = row.format == F::Id3v2 || row.format == F::ApeTag || row.format == F::IlstAtom;
    // For example, the Id3v2 row of TrackNumber has "TRCK" and expects TrackTotal, while the
    // VorbisComment row has "TRACKNUMBER" and expects TrackNumber.
    Key expected = pairFormat ? readBack(row.key) : row.key;
    EXPECT_EQ(keyFor(row.format, *row.identifier), ItemKey(expected));
  }
}

TEST(KeysRead, AliasesAndLetterCase) {
  struct Case {
    TagFormat format;
    std::string identifier;
    Key key;
  };
  const std::vector<Case> cases{
      {F::ApeTag, "ALBUMARTIST", K::AlbumArtist},
      {F::ApeTag, "albumartist", K::AlbumArtist},
      {F::ApeTag, "album artist", K::AlbumArtist},
      {F::ApeTag, "TRACK", K::TrackTotal},
      {F::VorbisComment, "TotalTracks", K::TrackTotal},
      {F::VorbisComment, "totaldiscs", K::DiscTotal},
      {F::VorbisComment, "title", K::TrackTitle},
      {F::VorbisComment, "Encoder", K::Encoder},
      {F::InfoChunk, "ITRK", K::TrackNumber},
      {F::InfoChunk, "itrk", K::TrackNumber},
      {F::Id3v2, "TYER", K::RecordingDate},
      {F::Id3v2, "artists", K::TrackArtists},
      {F::Id3v2, "tpos", K::DiscTotal},
      {F::IlstAtom, "\xC2\xA9NAM", K::TrackTitle},
      {F::IlstAtom, "TRKN", K::TrackTotal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(keyFor(c.format, c.identifier), ItemKey(c.key));
  }
}

// An alias or identifier of one format must stay unknown in another, or a foreign field would
// silently turn into a known key. Unknown text comes back as ItemKey::other with its spelling
// unchanged.
TEST(KeysRead, AliasesBelongToTheirFormatOnly) {
  EXPECT_EQ(keyFor(F::VorbisComment, "ITRK"), ItemKey::other("ITRK"));
  EXPECT_EQ(keyFor(F::InfoChunk, "TOTALTRACKS"), ItemKey::other("TOTALTRACKS"));
  EXPECT_EQ(keyFor(F::ApeTag, "TITLE"), ItemKey(K::TrackTitle));  // letter case, not an alias
  EXPECT_EQ(keyFor(F::ApeTag, "TIT2"), ItemKey::other("TIT2"));
  // Id3v1 fields have no identifiers in the table, so even a plausible name matches nothing.
  EXPECT_EQ(keyFor(F::Id3v1, "Title"), ItemKey::other("Title"));
  // An alias is read, never written: the table's spelling is.
  EXPECT_EQ(identifierFor(keyFor(F::VorbisComment, "totaltracks"), F::VorbisComment, OtherKeys::OwnText), "TRACKTOTAL");
  // The alias without a space reads as AlbumArtist, and writing that key gives the spelling with
  // the space. A read followed by a write therefore normalizes the name.
  EXPECT_EQ(identifierFor(keyFor(F::ApeTag, "ALBUMARTIST"), F::ApeTag, OtherKeys::OwnText), "Album Artist");
}

TEST(KeysOther, UnknownIdentifierKeepsItsSpelling) {
  ItemKey k = keyFor(F::ApeTag, "Cover Art (Front)");
  EXPECT_EQ(k.key, K::Other);
  EXPECT_EQ(k.identifier, "Cover Art (Front)");
  EXPECT_EQ(identifierFor(k, F::ApeTag, OtherKeys::OwnText), "Cover Art (Front)");
  // Refused turns down an identifier without a known key even though the format could hold it, so
  // a caller must pass OwnText to keep such fields.
  EXPECT_EQ(identifierFor(k, F::ApeTag, OtherKeys::Refused), std::nullopt);
  EXPECT_EQ(identifierFor(ItemKey::other("----:com.example:mood"), F::IlstAtom, OtherKeys::OwnText), "----:com.example:mood");
  // Id3v1 has nowhere to put a named field, so OwnText cannot help.
  EXPECT_EQ(identifierFor(ItemKey::other("WXYZ"), F::Id3v1, OtherKeys::OwnText), std::nullopt);
  // An empty name is no identifier, even in a format that takes free names.
  EXPECT_EQ(identifierFor(ItemKey::other(""), F::VorbisComment, OtherKeys::OwnText), std::nullopt);
}

}  // namespace
}  // namespace tw
