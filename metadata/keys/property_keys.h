#pragma once
// The property keys of the whole tag (TITLE, ARTISTS, MUSICBRAINZ_ALBUMID,
// ...) and where each tag format stores them, as data.

#include <span>
#include <string_view>

namespace tw {

/// How an MP4 item list atom holds a property's value.
enum class IlstValue {
  None,      // the item list cannot hold the key
  Text,      // UTF-8 data atoms, one per value
  Pair,      // "trkn"/"disk": number and total, written from "n/t"
  Integer8,  // one signed integer data atom of 1, 2 or 4 bytes
  Integer16,
  Integer32,
};

/// One property key and its identifier in each format; an empty identifier
/// means the format does not store the key. Vorbis comments store every key
/// under its own name.
///
/// The ID3v2 identifier is a frame ID, or one of "TXXX:<description>",
/// "UFID:<owner>", "TIPL:<role>" (a role of the involved-people list),
/// "COMM" and "USLT" (empty description).
struct PropertyKeyRow {
  std::string_view key;
  std::string_view id3v2;
  std::string_view ape;
  std::string_view ilst;
  IlstValue ilstValue = IlstValue::None;
  /// The side tags that hold only a few fields: ID3v1's field, the RIFF INFO
  /// chunk ID, the AIFF text chunk ID.
  std::string_view id3v1;
  std::string_view info;
  std::string_view aiff;
};

/// Every row, in the order the key table lists them.
std::span<const PropertyKeyRow> propertyKeyRows();

/// The row of a property key (upper case), or nullptr.
const PropertyKeyRow* propertyRowOf(std::string_view key);

/// The row whose ID3v2 identifier is `identifier` ("TIT2", "TXXX:ARTISTS",
/// ...), descriptions compared ignoring ASCII case; nullptr when none is.
const PropertyKeyRow* propertyRowOfId3v2(std::string_view identifier);
/// The row whose APEv2 item key matches ignoring ASCII case, or nullptr.
const PropertyKeyRow* propertyRowOfApe(std::string_view itemKey);
/// The row whose item list atom is `name` ("\u00A9nam", "----:com.apple.iTunes:ASIN"), or nullptr.
const PropertyKeyRow* propertyRowOfIlst(std::string_view name);

/// The prefix of the MP4 freeform items the table names.
inline constexpr std::string_view kItunesFreeform = "----:com.apple.iTunes:";

}  // namespace tw
