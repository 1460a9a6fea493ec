#include "metadata/keys/keys.h"

#include <algorithm>
#include <array>

#include "metadata/core/ascii.h"

namespace tw {

namespace {

struct KeyIdentifier {
  Key key;
  TagFormat format;
  std::string_view identifier;
};

using F = TagFormat;
using K = Key;

// The identifier each key is written under. Lookups by identifier take the
// first row that matches, so where both keys of a number pair share one
// identifier the total row comes first: "TRCK" alone says nothing about which
// half is meant, and a lone value is read as the total (the reader splits the
// pair text itself before asking).
constexpr std::array kIdentifiers{
    // ID3v2 (frame IDs; track artists live in a TXXX frame with this description)
    KeyIdentifier{K::TrackTitle, F::Id3v2, "TIT2"},
    KeyIdentifier{K::TrackArtist, F::Id3v2, "TPE1"},
    KeyIdentifier{K::TrackArtists, F::Id3v2, "ARTISTS"},
    KeyIdentifier{K::Album, F::Id3v2, "TALB"},
    KeyIdentifier{K::AlbumArtist, F::Id3v2, "TPE2"},
    KeyIdentifier{K::RecordingDate, F::Id3v2, "TDRC"},
    KeyIdentifier{K::Genre, F::Id3v2, "TCON"},
    KeyIdentifier{K::TrackTotal, F::Id3v2, "TRCK"},
    KeyIdentifier{K::TrackNumber, F::Id3v2, "TRCK"},
    KeyIdentifier{K::DiscTotal, F::Id3v2, "TPOS"},
    KeyIdentifier{K::DiscNumber, F::Id3v2, "TPOS"},
    KeyIdentifier{K::Comment, F::Id3v2, "COMM"},

    // APEv2 item keys
    KeyIdentifier{K::TrackTitle, F::ApeTag, "Title"},
    KeyIdentifier{K::TrackArtist, F::ApeTag, "Artist"},
    KeyIdentifier{K::TrackArtists, F::ApeTag, "Artists"},
    KeyIdentifier{K::Album, F::ApeTag, "Album"},
    KeyIdentifier{K::AlbumArtist, F::ApeTag, "Album Artist"},
    KeyIdentifier{K::Year, F::ApeTag, "Year"},
    KeyIdentifier{K::Genre, F::ApeTag, "Genre"},
    KeyIdentifier{K::TrackTotal, F::ApeTag, "Track"},
    KeyIdentifier{K::TrackNumber, F::ApeTag, "Track"},
    KeyIdentifier{K::DiscTotal, F::ApeTag, "Disc"},
    KeyIdentifier{K::DiscNumber, F::ApeTag, "Disc"},
    KeyIdentifier{K::Comment, F::ApeTag, "Comment"},

    // Vorbis comment field names
    KeyIdentifier{K::TrackTitle, F::VorbisComment, "TITLE"},
    KeyIdentifier{K::TrackArtist, F::VorbisComment, "ARTIST"},
    KeyIdentifier{K::TrackArtists, F::VorbisComment, "ARTISTS"},
    KeyIdentifier{K::Album, F::VorbisComment, "ALBUM"},
    KeyIdentifier{K::AlbumArtist, F::VorbisComment, "ALBUMARTIST"},
    KeyIdentifier{K::Year, F::VorbisComment, "YEAR"},
    KeyIdentifier{K::RecordingDate, F::VorbisComment, "DATE"},
    KeyIdentifier{K::Genre, F::VorbisComment, "GENRE"},
    KeyIdentifier{K::TrackNumber, F::VorbisComment, "TRACKNUMBER"},
    KeyIdentifier{K::TrackTotal, F::VorbisComment, "TRACKTOTAL"},
    KeyIdentifier{K::DiscNumber, F::VorbisComment, "DISCNUMBER"},
    KeyIdentifier{K::DiscTotal, F::VorbisComment, "DISCTOTAL"},
    KeyIdentifier{K::Comment, F::VorbisComment, "COMMENT"},
    KeyIdentifier{K::Encoder, F::VorbisComment, "ENCODER"},

    // MP4 item list atom names; 0xA9 ("\u00A9") is held as UTF-8 text
    KeyIdentifier{K::TrackTitle, F::IlstAtom, "\u00A9nam"},
    KeyIdentifier{K::TrackArtist, F::IlstAtom, "\u00A9ART"},
    KeyIdentifier{K::TrackArtists, F::IlstAtom, "----:com.apple.iTunes:ARTISTS"},
    KeyIdentifier{K::Album, F::IlstAtom, "\u00A9alb"},
    KeyIdentifier{K::AlbumArtist, F::IlstAtom, "aART"},
    KeyIdentifier{K::RecordingDate, F::IlstAtom, "\u00A9day"},
    KeyIdentifier{K::Genre, F::IlstAtom, "\u00A9gen"},
    KeyIdentifier{K::TrackTotal, F::IlstAtom, "trkn"},
    KeyIdentifier{K::TrackNumber, F::IlstAtom, "trkn"},
    KeyIdentifier{K::DiscTotal, F::IlstAtom, "disk"},
    KeyIdentifier{K::DiscNumber, F::IlstAtom, "disk"},
    KeyIdentifier{K::Comment, F::IlstAtom, "\u00A9cmt"},

    // RIFF INFO sub-chunk IDs
    KeyIdentifier{K::TrackTitle, F::InfoChunk, "INAM"},
    KeyIdentifier{K::TrackArtist, F::InfoChunk, "IART"},
    KeyIdentifier{K::Album, F::InfoChunk, "IPRD"},
    KeyIdentifier{K::RecordingDate, F::InfoChunk, "ICRD"},
    KeyIdentifier{K::Genre, F::InfoChunk, "IGNR"},
    KeyIdentifier{K::TrackNumber, F::InfoChunk, "IPRT"},
    KeyIdentifier{K::TrackTotal, F::InfoChunk, "IFRM"},
    KeyIdentifier{K::Comment, F::InfoChunk, "ICMT"},

    // ASF attribute names; the first three are Content Description fields
    KeyIdentifier{K::TrackTitle, F::AsfAttributes, "Title"},
    KeyIdentifier{K::TrackArtist, F::AsfAttributes, "Author"},
    KeyIdentifier{K::Comment, F::AsfAttributes, "Description"},
    KeyIdentifier{K::TrackArtists, F::AsfAttributes, "WM/ARTISTS"},
    KeyIdentifier{K::Album, F::AsfAttributes, "WM/AlbumTitle"},
    KeyIdentifier{K::AlbumArtist, F::AsfAttributes, "WM/AlbumArtist"},
    KeyIdentifier{K::RecordingDate, F::AsfAttributes, "WM/Year"},
    KeyIdentifier{K::Genre, F::AsfAttributes, "WM/Genre"},
    KeyIdentifier{K::TrackTotal, F::AsfAttributes, "WM/TrackNumber"},
    KeyIdentifier{K::TrackNumber, F::AsfAttributes, "WM/TrackNumber"},
    KeyIdentifier{K::DiscTotal, F::AsfAttributes, "WM/PartOfSet"},
    KeyIdentifier{K::DiscNumber, F::AsfAttributes, "WM/PartOfSet"},

    // Matroska SimpleTag names behind their Tag's TargetTypeValue: 30 the
    // track, 50 the album, 60 the set of discs (the tagging specification's levels)
    KeyIdentifier{K::TrackTitle, F::Matroska, "30/TITLE"},
    KeyIdentifier{K::TrackArtist, F::Matroska, "30/ARTIST"},
    KeyIdentifier{K::TrackArtists, F::Matroska, "30/ARTISTS"},
    KeyIdentifier{K::Album, F::Matroska, "50/TITLE"},
    KeyIdentifier{K::AlbumArtist, F::Matroska, "50/ARTIST"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "50/DATE_RELEASED"},
    KeyIdentifier{K::Genre, F::Matroska, "30/GENRE"},
    KeyIdentifier{K::TrackNumber, F::Matroska, "30/PART_NUMBER"},
    KeyIdentifier{K::TrackTotal, F::Matroska, "50/TOTAL_PARTS"},
    KeyIdentifier{K::DiscNumber, F::Matroska, "50/PART_NUMBER"},
    KeyIdentifier{K::DiscTotal, F::Matroska, "60/TOTAL_PARTS"},
    KeyIdentifier{K::Comment, F::Matroska, "30/COMMENT"},
};

// Identifiers other writers use that are read as a known key but never written.
constexpr std::array kReadingAliases{
    KeyIdentifier{K::AlbumArtist, F::ApeTag, "ALBUMARTIST"},
    KeyIdentifier{K::TrackTotal, F::VorbisComment, "TOTALTRACKS"},
    KeyIdentifier{K::DiscTotal, F::VorbisComment, "TOTALDISCS"},
    KeyIdentifier{K::TrackNumber, F::InfoChunk, "ITRK"},
    // Older ID3v2 frame IDs, for callers that have not converted them already.
    KeyIdentifier{K::RecordingDate, F::Id3v2, "TYER"},
    KeyIdentifier{K::RecordingDate, F::Id3v2, "TYE"},
    KeyIdentifier{K::RecordingDate, F::Id3v2, "TRD"},
    KeyIdentifier{K::TrackTitle, F::Id3v2, "TT2"},
    KeyIdentifier{K::TrackArtist, F::Id3v2, "TP1"},
    KeyIdentifier{K::AlbumArtist, F::Id3v2, "TP2"},
    KeyIdentifier{K::Album, F::Id3v2, "TAL"},
    KeyIdentifier{K::Genre, F::Id3v2, "TCO"},
    KeyIdentifier{K::TrackTotal, F::Id3v2, "TRK"},
    KeyIdentifier{K::DiscTotal, F::Id3v2, "TPA"},
    KeyIdentifier{K::Comment, F::Id3v2, "COM"},
    // Matroska: the names of a Tag with no level (ffmpeg writes its file
    // metadata so, ffmpeg's own names among them), and the album's and the
    // track's fields at the other level.
    KeyIdentifier{K::TrackTitle, F::Matroska, "TITLE"},
    KeyIdentifier{K::TrackArtist, F::Matroska, "ARTIST"},
    KeyIdentifier{K::TrackArtists, F::Matroska, "ARTISTS"},
    KeyIdentifier{K::Album, F::Matroska, "ALBUM"},
    KeyIdentifier{K::Album, F::Matroska, "50/ALBUM"},
    KeyIdentifier{K::AlbumArtist, F::Matroska, "ALBUM_ARTIST"},
    KeyIdentifier{K::AlbumArtist, F::Matroska, "50/ALBUM_ARTIST"},
    KeyIdentifier{K::AlbumArtist, F::Matroska, "30/ALBUM_ARTIST"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "DATE_RELEASED"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "DATE"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "DATE_RECORDED"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "30/DATE_RELEASED"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "50/DATE_RECORDED"},
    KeyIdentifier{K::RecordingDate, F::Matroska, "30/DATE_RECORDED"},
    KeyIdentifier{K::Genre, F::Matroska, "GENRE"},
    KeyIdentifier{K::Genre, F::Matroska, "50/GENRE"},
    KeyIdentifier{K::TrackNumber, F::Matroska, "PART_NUMBER"},
    KeyIdentifier{K::TrackTotal, F::Matroska, "TOTAL_PARTS"},
    KeyIdentifier{K::DiscNumber, F::Matroska, "DISC"},
    KeyIdentifier{K::Comment, F::Matroska, "COMMENT"},
    KeyIdentifier{K::Comment, F::Matroska, "50/COMMENT"},
};

template <std::size_t N>
const KeyIdentifier* findByIdentifier(const std::array<KeyIdentifier, N>& rows, TagFormat format,
                                      std::string_view identifier) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const KeyIdentifier& row) {
    return row.format == format && equalsIgnoringAsciiCase(row.identifier, identifier);
  });
  return it == rows.end() ? nullptr : &*it;
}

// ID3v1 fields, AIFF text chunks and the DSDIFF DIIN chunk are mapped by
// position and chunk ID, not by name.
bool mappedByName(TagFormat format) {
  return format != F::Id3v1 && format != F::AiffTextChunks && format != F::DiinChunk;
}

}  // namespace

std::optional<std::string> identifierFor(const ItemKey& key, TagFormat format, OtherKeys other) {
  if (!mappedByName(format)) return std::nullopt;
  if (key.key == Key::Other) {
    // An empty identifier names nothing in any format.
    if (other == OtherKeys::Refused || key.identifier.empty()) return std::nullopt;
    return key.identifier;
  }
  auto it = std::find_if(kIdentifiers.begin(), kIdentifiers.end(),
                         [&](const KeyIdentifier& row) { return row.key == key.key && row.format == format; });
  if (it == kIdentifiers.end()) return std::nullopt;
  return std::string(it->identifier);
}

ItemKey keyFor(TagFormat format, std::string_view identifier) {
  if (mappedByName(format)) {
    if (const auto* row = findByIdentifier(kIdentifiers, format, identifier)) return row->key;
    if (const auto* row = findByIdentifier(kReadingAliases, format, identifier)) return row->key;
  }
  return ItemKey::other(std::string(identifier));
}

}  // namespace tw
