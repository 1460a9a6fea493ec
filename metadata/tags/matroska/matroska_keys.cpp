/*
 * Translates between the property keys a caller sees and the level-prefixed SimpleTag names
 * Matroska stores, with one constant table serving both directions. Deriving a key from an item
 * tries the full identifier against the table, then the bare name at track level, and falls back
 * to upper-cased text. Finding where a key is stored tries the table, then a level written in the
 * key itself, then track level. Nothing here holds mutable state, and the returned span refers to
 * the static table.
 */
#include "metadata/tags/matroska/matroska_keys.h"

#include <algorithm>
#include <array>

#include "metadata/core/ascii.h"
#include "metadata/keys/keys.h"
#include "metadata/tags/matroska/matroska_tags.h"

namespace tw {

namespace {

using R = MatroskaKeyRow;

// Property key, then level and SimpleTag name. The album's fields are at
// level 50, the track's at 30, the disc total at 60 (the number of discs
// of the set the album is a part of).
constexpr std::array kRows{
    R{"TITLE", "30/TITLE"},
    R{"ARTIST", "30/ARTIST"},
    R{"ARTISTS", "30/ARTISTS"},
    R{"ALBUM", "50/TITLE"},
    R{"ALBUMARTIST", "50/ARTIST"},
    R{"SUBTITLE", "30/SUBTITLE"},
    R{"DATE", "50/DATE_RELEASED"},
    R{"TRACKNUMBER", "30/PART_NUMBER"},
    R{"TRACKTOTAL", "50/TOTAL_PARTS"},
    R{"DISCNUMBER", "50/PART_NUMBER"},
    R{"DISCTOTAL", "60/TOTAL_PARTS"},
    R{"GENRE", "30/GENRE"},
    R{"MOOD", "30/MOOD"},
    R{"BPM", "30/BPM"},
    R{"INITIALKEY", "30/INITIAL_KEY"},
    R{"COMMENT", "30/COMMENT"},
    R{"DESCRIPTION", "30/DESCRIPTION"},
    R{"LYRICS", "30/LYRICS"},
    R{"COMPOSER", "30/COMPOSER"},
    R{"LYRICIST", "30/LYRICIST"},
    R{"CONDUCTOR", "30/CONDUCTOR"},
    R{"REMIXER", "30/REMIXED_BY"},
    R{"ARRANGER", "30/ARRANGER"},
    R{"ENGINEER", "30/SOUND_ENGINEER"},
    R{"PRODUCER", "30/PRODUCER"},
    R{"MIXER", "30/MIXED_BY"},
    R{"LABEL", "50/LABEL"},
    R{"CATALOGNUMBER", "50/CATALOG_NUMBER"},
    R{"BARCODE", "50/BARCODE"},
    R{"ISRC", "30/ISRC"},
    R{"COPYRIGHT", "30/COPYRIGHT"},
    R{"ENCODEDBY", "30/ENCODED_BY"},
    R{"ENCODER", "30/ENCODER"},
    R{"TAGGINGDATE", "30/DATE_TAGGED"},
    R{"ENCODINGTIME", "30/DATE_ENCODED"},
    R{"REPLAYGAIN_TRACK_GAIN", "30/REPLAYGAIN_GAIN"},
    R{"REPLAYGAIN_TRACK_PEAK", "30/REPLAYGAIN_PEAK"},
    R{"REPLAYGAIN_ALBUM_GAIN", "50/REPLAYGAIN_GAIN"},
    R{"REPLAYGAIN_ALBUM_PEAK", "50/REPLAYGAIN_PEAK"},
};

// ASCII case is ignored, so "30/title" finds the TITLE row; nullptr means the table has no such
// identifier.
const R* rowOfIdentifier(std::string_view identifier) {
  auto it = std::find_if(kRows.begin(), kRows.end(),
                         [&](const R& row) { return equalsIgnoringAsciiCase(row.identifier, identifier); });
  return it == kRows.end() ? nullptr : &*it;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::span<const MatroskaKeyRow> matroskaKeyRows() { return kRows; }

std::string matroskaPropertyKey(const TagItem& item) {
  // A generic key without a Matroska identifier becomes empty text here, matches no row and ends
  // as an empty property key.
  std::string identifier = item.key.key == Key::Other
                               ? item.key.identifier
                               : identifierFor(item.key, TagFormat::Matroska, OtherKeys::OwnText).value_or("");
  // The level must still be attached for this lookup: "50/TITLE" is ALBUM, while "TITLE" alone
  // would come out as the track's title.
  if (const R* row = rowOfIdentifier(identifier)) return std::string(row->key);
  const MatroskaName split = splitMatroskaIdentifier(identifier);
  if (!split.level || *split.level == 30) {
    // An untargeted or track-level name the table gives at the track level.
    if (const R* row = rowOfIdentifier("30/" + std::string(split.name))) return std::string(row->key);
    return upper(split.name);
  }
  return upper(identifier);
}

std::string matroskaIdentifierOf(std::string_view propertyKey) {
  // Unlike the identifier lookup, this match is case-sensitive: "title" misses the TITLE row and
  // ends as "30/title".
  auto it = std::find_if(kRows.begin(), kRows.end(), [&](const R& row) { return row.key == propertyKey; });
  if (it != kRows.end()) return std::string(it->identifier);
  if (splitMatroskaIdentifier(propertyKey).level) return std::string(propertyKey);
  return "30/" + std::string(propertyKey);
}

}  // namespace tw
