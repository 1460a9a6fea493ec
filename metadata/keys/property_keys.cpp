/*
 * Holds one constant table that ties each property key to its names in the other tag formats, and
 * finds rows in it by key, ID3v2 identifier, APEv2 item key or MP4 atom name. The four lookups
 * differ only in the comparison they hand to one shared scan: keys and atom names match exactly,
 * APEv2 item keys ignore ASCII case, and ID3v2 identifiers do so only in the part after the colon.
 * An empty column means the key has no place in that format, so an empty name must never be looked
 * up as if it were one.
 */
#include "metadata/keys/property_keys.h"

#include <algorithm>
#include <array>

#include "metadata/core/ascii.h"

namespace tw {

namespace {

using R = PropertyKeyRow;
using V = IlstValue;

// Key, ID3v2, APEv2, MP4 item list atom and its value form, ID3v1 field,
// RIFF INFO chunk, AIFF text chunk. 0xA9 ("\u00A9") is held as UTF-8 text.
// Keys no MP4 atom is named for are not stored in MP4 files; YEAR is not
// stored in APEv2, whose "YEAR" item is the DATE.
constexpr std::array kRows{
    R{"TITLE", "TIT2", "TITLE", "\u00A9nam", V::Text, "title", "INAM", "NAME"},
    R{"ARTIST", "TPE1", "ARTIST", "\u00A9ART", V::Text, "artist", "IART", "AUTH"},
    R{"ARTISTS", "TXXX:ARTISTS", "ARTISTS", "----:com.apple.iTunes:ARTISTS", V::Text, "", "", ""},
    R{"ALBUM", "TALB", "ALBUM", "\u00A9alb", V::Text, "album", "IPRD", ""},
    R{"ALBUMARTIST", "TPE2", "ALBUM ARTIST", "aART", V::Text, "", "", ""},
    R{"SUBTITLE", "TIT3", "SUBTITLE", "----:com.apple.iTunes:SUBTITLE", V::Text, "", "", ""},
    R{"DISCSUBTITLE", "TXXX:DISCSUBTITLE", "DISCSUBTITLE", "----:com.apple.iTunes:DISCSUBTITLE", V::Text, "", "", ""},
    R{"WORK", "TIT1", "WORK", "\u00A9wrk", V::Text, "", "", ""},
    R{"GROUPING", "GRP1", "GROUPING", "\u00A9grp", V::Text, "", "", ""},
    R{"CONTENTGROUP", "TXXX:CONTENTGROUP", "CONTENTGROUP", "", V::None, "", "", ""},
    R{"DATE", "TDRC", "YEAR", "\u00A9day", V::Text, "year", "ICRD", ""},
    R{"ORIGINALDATE", "TDOR", "ORIGINALDATE", "----:com.apple.iTunes:originaldate", V::Text, "", "", ""},
    R{"RELEASEDATE", "TDRL", "RELEASEDATE", "", V::None, "", "", ""},
    R{"TAGGINGDATE", "TDTG", "TAGGINGDATE", "", V::None, "", "", ""},
    R{"ENCODINGTIME", "TDEN", "ENCODINGTIME", "", V::None, "", "", ""},
    R{"YEAR", "TXXX:YEAR", "", "", V::None, "", "", ""},
    R{"ORIGINALYEAR", "TXXX:ORIGINALYEAR", "ORIGINALYEAR", "", V::None, "", "", ""},
    R{"TRACKNUMBER", "TRCK", "TRACK", "trkn", V::Pair, "track", "IPRT", ""},
    R{"TRACKTOTAL", "TXXX:TRACKTOTAL", "TRACKTOTAL", "", V::None, "", "", ""},
    R{"DISCNUMBER", "TPOS", "DISC", "disk", V::Pair, "", "", ""},
    R{"DISCTOTAL", "TXXX:DISCTOTAL", "DISCTOTAL", "", V::None, "", "", ""},
    R{"GENRE", "TCON", "GENRE", "\u00A9gen", V::Text, "genre", "IGNR", ""},
    R{"MOOD", "TMOO", "MOOD", "----:com.apple.iTunes:MOOD", V::Text, "", "", ""},
    R{"BPM", "TBPM", "BPM", "tmpo", V::Integer16, "", "", ""},
    R{"INITIALKEY", "TKEY", "INITIALKEY", "", V::None, "", "", ""},
    R{"COMPILATION", "TCMP", "COMPILATION", "cpil", V::Integer8, "", "", ""},
    R{"COMMENT", "COMM", "COMMENT", "\u00A9cmt", V::Text, "comment", "ICMT", "ANNO"},
    R{"DESCRIPTION", "TXXX:DESCRIPTION", "DESCRIPTION", "", V::None, "", "", ""},
    R{"LYRICS", "USLT", "LYRICS", "\u00A9lyr", V::Text, "", "", ""},
    R{"COMPOSER", "TCOM", "COMPOSER", "\u00A9wrt", V::Text, "", "", ""},
    R{"LYRICIST", "TEXT", "LYRICIST", "----:com.apple.iTunes:LYRICIST", V::Text, "", "", ""},
    R{"CONDUCTOR", "TPE3", "CONDUCTOR", "----:com.apple.iTunes:CONDUCTOR", V::Text, "", "", ""},
    R{"REMIXER", "TPE4", "MIXARTIST", "----:com.apple.iTunes:REMIXER", V::Text, "", "", ""},
    R{"ARRANGER", "TIPL:ARRANGER", "ARRANGER", "", V::None, "", "", ""},
    R{"ENGINEER", "TIPL:ENGINEER", "ENGINEER", "----:com.apple.iTunes:ENGINEER", V::Text, "", "", ""},
    R{"PRODUCER", "TIPL:PRODUCER", "PRODUCER", "----:com.apple.iTunes:PRODUCER", V::Text, "", "", ""},
    R{"DJMIXER", "TIPL:DJ-MIX", "DJMIXER", "----:com.apple.iTunes:DJMIXER", V::Text, "", "", ""},
    R{"MIXER", "TIPL:MIX", "MIXER", "----:com.apple.iTunes:MIXER", V::Text, "", "", ""},
    R{"ORIGINALALBUM", "TOAL", "ORIGINALALBUM", "", V::None, "", "", ""},
    R{"ORIGINALARTIST", "TOPE", "ORIGINALARTIST", "", V::None, "", "", ""},
    R{"ORIGINALLYRICIST", "TOLY", "ORIGINALLYRICIST", "", V::None, "", "", ""},
    R{"ORIGINALFILENAME", "TOFN", "ORIGINALFILENAME", "", V::None, "", "", ""},
    R{"LABEL", "TPUB", "LABEL", "----:com.apple.iTunes:LABEL", V::Text, "", "", ""},
    R{"CATALOGNUMBER", "TXXX:CATALOGNUMBER", "CATALOGNUMBER", "----:com.apple.iTunes:CATALOGNUMBER", V::Text, "", "",
      ""},
    R{"BARCODE", "TXXX:BARCODE", "BARCODE", "----:com.apple.iTunes:BARCODE", V::Text, "", "", ""},
    R{"ASIN", "TXXX:ASIN", "ASIN", "----:com.apple.iTunes:ASIN", V::Text, "", "", ""},
    R{"ISRC", "TSRC", "ISRC", "----:com.apple.iTunes:ISRC", V::Text, "", "", ""},
    R{"MEDIA", "TMED", "MEDIA", "----:com.apple.iTunes:MEDIA", V::Text, "", "", ""},
    R{"LANGUAGE", "TLAN", "LANGUAGE", "----:com.apple.iTunes:LANGUAGE", V::Text, "", "", ""},
    R{"SCRIPT", "TXXX:SCRIPT", "SCRIPT", "----:com.apple.iTunes:SCRIPT", V::Text, "", "", ""},
    R{"COPYRIGHT", "TCOP", "COPYRIGHT", "cprt", V::Text, "", "", "(c) "},
    R{"COPYRIGHTURL", "WCOP", "COPYRIGHTURL", "", V::None, "", "", ""},
    R{"ENCODEDBY", "TENC", "ENCODEDBY", "\u00A9too", V::Text, "", "", ""},
    R{"ENCODING", "TSSE", "ENCODING", "", V::None, "", "", ""},
    R{"ENCODER", "TXXX:ENCODER", "ENCODER", "", V::None, "", "", ""},
    R{"OWNER", "TOWN", "OWNER", "", V::None, "", "", ""},
    R{"FILETYPE", "TFLT", "FILETYPE", "", V::None, "", "", ""},
    R{"LENGTH", "TLEN", "LENGTH", "", V::None, "", "", ""},
    R{"PLAYLISTDELAY", "TDLY", "PLAYLISTDELAY", "", V::None, "", "", ""},
    R{"PRODUCEDNOTICE", "TPRO", "PRODUCEDNOTICE", "", V::None, "", "", ""},
    R{"RADIOSTATION", "TRSN", "RADIOSTATION", "", V::None, "", "", ""},
    R{"RADIOSTATIONOWNER", "TRSO", "RADIOSTATIONOWNER", "", V::None, "", "", ""},
    R{"TITLESORT", "TSOT", "TITLESORT", "sonm", V::Text, "", "", ""},
    R{"ARTISTSORT", "TSOP", "ARTISTSORT", "soar", V::Text, "", "", ""},
    R{"ALBUMSORT", "TSOA", "ALBUMSORT", "soal", V::Text, "", "", ""},
    R{"ALBUMARTISTSORT", "TSO2", "ALBUMARTISTSORT", "soaa", V::Text, "", "", ""},
    R{"COMPOSERSORT", "TSOC", "COMPOSERSORT", "soco", V::Text, "", "", ""},
    R{"FILEWEBPAGE", "WOAF", "FILEWEBPAGE", "", V::None, "", "", ""},
    R{"ARTISTWEBPAGE", "WOAR", "ARTISTWEBPAGE", "", V::None, "", "", ""},
    R{"AUDIOSOURCEWEBPAGE", "WOAS", "AUDIOSOURCEWEBPAGE", "", V::None, "", "", ""},
    R{"RADIOSTATIONWEBPAGE", "WORS", "RADIOSTATIONWEBPAGE", "", V::None, "", "", ""},
    R{"PAYMENTWEBPAGE", "WPAY", "PAYMENTWEBPAGE", "", V::None, "", "", ""},
    R{"PUBLISHERWEBPAGE", "WPUB", "PUBLISHERWEBPAGE", "", V::None, "", "", ""},
    R{"MOVEMENTNAME", "MVNM", "MOVEMENTNAME", "\u00A9mvn", V::Text, "", "", ""},
    R{"MOVEMENTNUMBER", "MVIN", "MOVEMENTNUMBER", "\u00A9mvi", V::Integer16, "", "", ""},
    R{"MOVEMENTCOUNT", "TXXX:MOVEMENTCOUNT", "MOVEMENTCOUNT", "\u00A9mvc", V::Integer16, "", "", ""},
    R{"SHOWWORKMOVEMENT", "TXXX:SHOWWORKMOVEMENT", "SHOWWORKMOVEMENT", "shwm", V::Integer8, "", "", ""},
    R{"PODCASTCATEGORY", "TCAT", "PODCASTCATEGORY", "catg", V::Text, "", "", ""},
    R{"PODCASTDESC", "TDES", "PODCASTDESC", "desc", V::Text, "", "", ""},
    R{"PODCASTID", "TGID", "PODCASTID", "egid", V::Text, "", "", ""},
    R{"PODCASTURL", "WFED", "PODCASTURL", "purl", V::Text, "", "", ""},
    R{"PODCAST", "PCST", "PODCAST", "pcst", V::Integer8, "", "", ""},
    R{"TVSHOW", "TXXX:TVSHOW", "TVSHOW", "tvsh", V::Text, "", "", ""},
    R{"TVSHOWSORT", "TXXX:TVSHOWSORT", "TVSHOWSORT", "", V::None, "", "", ""},
    R{"TVNETWORK", "TXXX:TVNETWORK", "TVNETWORK", "tvnn", V::Text, "", "", ""},
    R{"TVEPISODEID", "TXXX:TVEPISODEID", "TVEPISODEID", "tven", V::Text, "", "", ""},
    R{"TVEPISODE", "TXXX:TVEPISODE", "TVEPISODE", "tves", V::Integer32, "", "", ""},
    R{"TVSEASON", "TXXX:TVSEASON", "TVSEASON", "tvsn", V::Integer32, "", "", ""},
    R{"RELEASECOUNTRY", "TXXX:MusicBrainz Album Release Country", "RELEASECOUNTRY",
      "----:com.apple.iTunes:MusicBrainz Album Release Country", V::Text, "", "", ""},
    R{"RELEASESTATUS", "TXXX:MusicBrainz Album Status", "MUSICBRAINZ_ALBUMSTATUS",
      "----:com.apple.iTunes:MusicBrainz Album Status", V::Text, "", "", ""},
    R{"RELEASETYPE", "TXXX:MusicBrainz Album Type", "MUSICBRAINZ_ALBUMTYPE",
      "----:com.apple.iTunes:MusicBrainz Album Type", V::Text, "", "", ""},
    R{"MUSICBRAINZ_TRACKID", "UFID:http://musicbrainz.org", "MUSICBRAINZ_TRACKID",
      "----:com.apple.iTunes:MusicBrainz Track Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_ALBUMID", "TXXX:MusicBrainz Album Id", "MUSICBRAINZ_ALBUMID",
      "----:com.apple.iTunes:MusicBrainz Album Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_ARTISTID", "TXXX:MusicBrainz Artist Id", "MUSICBRAINZ_ARTISTID",
      "----:com.apple.iTunes:MusicBrainz Artist Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_ALBUMARTISTID", "TXXX:MusicBrainz Album Artist Id", "MUSICBRAINZ_ALBUMARTISTID",
      "----:com.apple.iTunes:MusicBrainz Album Artist Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_RELEASEGROUPID", "TXXX:MusicBrainz Release Group Id", "MUSICBRAINZ_RELEASEGROUPID",
      "----:com.apple.iTunes:MusicBrainz Release Group Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_RELEASETRACKID", "TXXX:MusicBrainz Release Track Id", "MUSICBRAINZ_RELEASETRACKID",
      "----:com.apple.iTunes:MusicBrainz Release Track Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_WORKID", "TXXX:MusicBrainz Work Id", "MUSICBRAINZ_WORKID",
      "----:com.apple.iTunes:MusicBrainz Work Id", V::Text, "", "", ""},
    R{"MUSICBRAINZ_DISCID", "TXXX:MUSICBRAINZ_DISCID", "MUSICBRAINZ_DISCID", "", V::None, "", "", ""},
    R{"MUSICBRAINZ_TRMID", "TXXX:MUSICBRAINZ_TRMID", "MUSICBRAINZ_TRMID", "", V::None, "", "", ""},
    R{"MUSICIP_PUID", "TXXX:MusicIP PUID", "MUSICIP_PUID", "", V::None, "", "", ""},
    R{"ACOUSTID_ID", "TXXX:Acoustid Id", "ACOUSTID_ID", "", V::None, "", "", ""},
    R{"ACOUSTID_FINGERPRINT", "TXXX:Acoustid Fingerprint", "ACOUSTID_FINGERPRINT", "", V::None, "", "", ""},
    R{"REPLAYGAIN_TRACK_GAIN", "TXXX:REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", "", V::None, "", "", ""},
    R{"REPLAYGAIN_TRACK_PEAK", "TXXX:REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK", "", V::None, "", "", ""},
    R{"REPLAYGAIN_ALBUM_GAIN", "TXXX:REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN", "", V::None, "", "", ""},
    R{"REPLAYGAIN_ALBUM_PEAK", "TXXX:REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK", "", V::None, "", "", ""},
};

// Scans the table from the top and returns the first row the predicate accepts, so the order of
// rows would decide between two that share a name. The result points into the constant table: it
// stays valid for the whole run, is not owned by the caller, and is null when no row matches.
template <class Matches>
const PropertyKeyRow* findRow(Matches matches) {
  auto it = std::find_if(kRows.begin(), kRows.end(), matches);
  // Dereferencing the end iterator is undefined, so the miss is turned into null before the
  // address is taken.
  return it == kRows.end() ? nullptr : &*it;
}

// "TXXX:<description>" and the like compare their description ignoring case;
// frame IDs compare exactly.
bool sameId3v2Identifier(std::string_view row, std::string_view identifier) {
  // The length is tested first because a plain frame ID such as "TIT2" has only indices 0 to 3,
  // and reading index 4 would run past its view. More than five characters means that at least one
  // follows the colon, as in "TIPL:MIX".
  const bool described = row.size() > 5 && row[4] == ':';
  // A plain row needs the whole identifier to be equal, so "tit2" does not match "TIT2", and
  // neither does "TIT2:x".
  if (!described) return row == identifier;
  // The size test has to come first: substr(5) throws std::out_of_range on an identifier shorter
  // than five characters, and a plain "TIT2" is compared with described rows too. The first five
  // characters, colon included, must be equal as they stand. So "TXXX:acoustid id" matches the row
  // "TXXX:Acoustid Id", while "txxx:Acoustid Id" and a bare "TXXX" do not.
  return identifier.size() > 5 && row.substr(0, 5) == identifier.substr(0, 5) &&
         equalsIgnoringAsciiCase(row.substr(5), identifier.substr(5));
}

}  // namespace

// Rows come in table order, and a caller that walks them has to expect empty columns: "YEAR" has
// an ID3v2 identifier but neither an APEv2 item key nor an MP4 atom.
std::span<const PropertyKeyRow> propertyKeyRows() { return kRows; }

// Keys are stored in upper case and compared exactly, so a caller with "title" has to convert it
// first. No row has an empty key, which is why an empty argument ends in null without a test of
// its own, unlike in the lookups below.
const PropertyKeyRow* propertyRowOf(std::string_view key) {
  return findRow([&](const R& row) { return row.key == key; });
}

// A described identifier has to arrive in the table's joined form, frame ID, colon, description.
// "TDRC" gives the "DATE" row, whereas "TXXX:Year" gives the separate "YEAR" row.
const PropertyKeyRow* propertyRowOfId3v2(std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  // The predicate captures the identifier by reference, which is sound because findRow has
  // finished with it before this call returns.
  return findRow([&](const R& row) { return !row.id3v2.empty() && sameId3v2Identifier(row.id3v2, identifier); });
}

// The result's key can differ from the item key that was asked for: "Year" gives the "DATE" row,
// "Track" gives "TRACKNUMBER" and "MixArtist" gives "REMIXER".
const PropertyKeyRow* propertyRowOfApe(std::string_view itemKey) {
  // Without this test an empty item key would equal the empty APEv2 column of the "YEAR" row and
  // be taken for that key.
  if (itemKey.empty()) return nullptr;
  return findRow([&](const R& row) { return equalsIgnoringAsciiCase(row.ape, itemKey); });
}

const PropertyKeyRow* propertyRowOfIlst(std::string_view name) {
  // Many rows have no atom, and an empty name would match the first of them, "CONTENTGROUP".
  if (name.empty()) return nullptr;
  // Case counts here, in freeform names as well: the "ORIGINALDATE" row is found by a name ending
  // in "originaldate", not by one ending in "ORIGINALDATE".
  return findRow([&](const R& row) { return row.ilst == name; });
}

}  // namespace tw
