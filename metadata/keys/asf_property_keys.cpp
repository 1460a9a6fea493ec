/*
 * Translates between property keys and the names ASF files use for them, in both directions, from
 * one constant table scanned row by row. No key and no attribute occurs twice in it, so the two
 * lookups undo each other: "LABEL" gives "WM/Publisher", and that gives "LABEL" back. Adding a row
 * that repeats a name would hide the later row from the lookup by that name.
 */
#include "metadata/keys/asf_property_keys.h"

#include <algorithm>
#include <array>

namespace tw {

namespace {

using R = AsfPropertyRow;

// "Title", "Author", "Copyright" and "Description" are the Content
// Description's fields; the rest are attributes of their own.
constexpr std::array kRows{
    R{"TITLE", "Title"},
    R{"ARTIST", "Author"},
    R{"ARTISTS", "WM/ARTISTS"},
    R{"ALBUM", "WM/AlbumTitle"},
    R{"ALBUMARTIST", "WM/AlbumArtist"},
    R{"SUBTITLE", "WM/SubTitle"},
    R{"DISCSUBTITLE", "WM/SetSubTitle"},
    R{"WORK", "WM/ContentGroupDescription"},
    R{"DATE", "WM/Year"},
    R{"ORIGINALDATE", "WM/OriginalReleaseYear"},
    R{"TRACKNUMBER", "WM/TrackNumber"},
    R{"DISCNUMBER", "WM/PartOfSet"},
    R{"GENRE", "WM/Genre"},
    R{"MOOD", "WM/Mood"},
    R{"BPM", "WM/BeatsPerMinute"},
    R{"COMMENT", "Description"},
    R{"LYRICS", "WM/Lyrics"},
    R{"COMPOSER", "WM/Composer"},
    R{"LYRICIST", "WM/Writer"},
    R{"CONDUCTOR", "WM/Conductor"},
    R{"REMIXER", "WM/ModifiedBy"},
    R{"PRODUCER", "WM/Producer"},
    R{"LABEL", "WM/Publisher"},
    R{"CATALOGNUMBER", "WM/CatalogNo"},
    R{"BARCODE", "WM/Barcode"},
    R{"ASIN", "ASIN"},
    R{"ISRC", "WM/ISRC"},
    R{"MEDIA", "WM/Media"},
    R{"LANGUAGE", "WM/Language"},
    R{"SCRIPT", "WM/Script"},
    R{"COPYRIGHT", "Copyright"},
    R{"ENCODEDBY", "WM/EncodedBy"},
    R{"TITLESORT", "WM/TitleSortOrder"},
    R{"ARTISTSORT", "WM/ArtistSortOrder"},
    R{"ALBUMSORT", "WM/AlbumSortOrder"},
    R{"ALBUMARTISTSORT", "WM/AlbumArtistSortOrder"},
    R{"RELEASECOUNTRY", "MusicBrainz/Album Release Country"},
    R{"RELEASESTATUS", "MusicBrainz/Album Status"},
    R{"RELEASETYPE", "MusicBrainz/Album Type"},
    R{"MUSICBRAINZ_TRACKID", "MusicBrainz/Track Id"},
    R{"MUSICBRAINZ_ALBUMID", "MusicBrainz/Album Id"},
    R{"MUSICBRAINZ_ARTISTID", "MusicBrainz/Artist Id"},
    R{"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz/Album Artist Id"},
    R{"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz/Release Group Id"},
    R{"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz/Release Track Id"},
    R{"MUSICBRAINZ_WORKID", "MusicBrainz/Work Id"},
    R{"MUSICIP_PUID", "MusicIP/PUID"},
    R{"ACOUSTID_ID", "Acoustid/Id"},
    R{"ACOUSTID_FINGERPRINT", "Acoustid/Fingerprint"},
};

}  // namespace

// The span borrows the constant table, so it stays valid for the whole run and the caller frees
// nothing.
std::span<const AsfPropertyRow> asfPropertyRows() { return kRows; }

// Compares case too, so "ARTIST" gives "Author" while "artist" gives an empty view, as does
// "TRACKTOTAL", which has no row.
std::string_view asfAttributeOf(std::string_view key) {
  auto it = std::find_if(kRows.begin(), kRows.end(), [&](const R& row) { return row.key == key; });
  return it == kRows.end() ? std::string_view() : it->attribute;
}

// No row has an empty attribute, so the empty result of a failed asfAttributeOf finds nothing here
// either. "WM/TrackNumber" gives "TRACKNUMBER", and "wm/tracknumber" gives an empty view.
std::string_view propertyKeyOfAsf(std::string_view attribute) {
  auto it = std::find_if(kRows.begin(), kRows.end(), [&](const R& row) { return row.attribute == attribute; });
  return it == kRows.end() ? std::string_view() : it->key;
}

}  // namespace tw
