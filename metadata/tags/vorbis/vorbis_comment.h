#pragma once
// Vorbis comments (Vorbis I, section 5): a vendor string and a list of
// "NAME=value" fields, every length a little-endian 32-bit number. FLAC
// stores the comment as the body of a VORBIS_COMMENT block; Ogg Vorbis,
// Opus and Speex as the comment header packet, behind a packet prefix
// ("\x03vorbis" or "OpusTags"; none for Speex) and, for Vorbis, followed by
// a framing bit. The functions here take and give the comment itself,
// starting at the vendor length; the containers add or strip the rest.
//
// Conversion to and from GenericTag:
// - field names go through the identifier table, in any letter case, and
//   are written back under the table's names; unknown names are kept as read;
// - a "TRACKNUMBER" of "03/12" reads as track number "3" and track total
//   "12", a "DISCNUMBER" of "1/2" as disc number and total alike (see
//   readVorbisComment);
// - "METADATA_BLOCK_PICTURE" (a base64 FLAC PICTURE body) and "COVERART"
//   (base64 image data) fields are read as pictures;
// - the vendor string is read as an encoder item when the comment has no
//   "ENCODER" field, and encoder items are written as "ENCODER".

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// The description of the encoder item a read makes of the vendor string
/// when no ENCODER field is there; no field of the comment has it.
inline constexpr const char* kVendorItemDescription = "vendor string";
/// The description of a track total item a read takes from the TRACKNUMBER
/// field ("3/12"), which is no TRACKTOTAL field; the track number item read
/// from that field has the field's text as its description.
inline constexpr const char* kSplitTotalDescription = "from TRACKNUMBER";
/// The same for a disc total item taken from the DISCNUMBER field ("1/2").
inline constexpr const char* kSplitDiscTotalDescription = "from DISCNUMBER";
/// "OGG: File has an invalid vendor string"
inline constexpr const char* kInvalidVendorString = "OGG: File has an invalid vendor string";
/// "OGG: Vorbis comments contain an invalid key"
inline constexpr const char* kInvalidCommentKey = "OGG: Vorbis comments contain an invalid key";

/// Whether `name` may be a field name: one or more bytes from 0x20 to 0x7D,
/// "=" excepted.
bool isVorbisFieldName(std::string_view name);

/// Reads a comment into a GenericTag of format VorbisComment.
///
/// Each field becomes one Text item in field order, its name through keyFor
/// and its value as it stands (ill-formed UTF-8 replaced by U+FFFD). A field
/// without "=" or with an empty name is passed over. A "TRACKNUMBER" or
/// "DISCNUMBER" field is split at its first "/": when the part before is a
/// decimal number (an optional "+" and ASCII digits, at most 4294967295) it
/// gives a track (disc) number item with that number in plain decimal,
/// followed, when the part after is a decimal number too, by a track (disc)
/// total item the same way; otherwise the field is kept as it stands. Picture fields give pictures
/// (one whose base64 or PICTURE body is broken stays an item under its own
/// name). Last, when no encoder item was read, one holding the vendor
/// string is added.
///
/// Fails with the size-mismatch text when a length or the field count runs
/// past the end of `body`; with kInvalidVendorString when the vendor string
/// is not UTF-8; with kInvalidCommentKey when a field name holds a byte
/// outside 0x20-0x7D; with the too-much-data text when a picture's image is
/// longer than 2^24 bytes. Bytes after the last field (a framing bit) are
/// ignored.
///
/// When `owner` holds `body`, a "METADATA_BLOCK_PICTURE" picture whose text
/// is exactly what vorbisPictureFields gives for it keeps that text (a view
/// into `owner`), which a save then writes as it stands.
Result<GenericTag> readVorbisComment(ByteView body, std::shared_ptr<const Bytes> owner = {});

/// The vendor string a save keeps from an existing comment: its vendor when
/// the comment holds one that is UTF-8, else an empty text.
std::string vendorToKeep(ByteView body);

/// "NAME=value" for every Text or Url item with a non-empty value whose key
/// has an identifier (allow other set) that is a valid field name, in item
/// order. Encoder items give "ENCODER" fields.
std::vector<std::string> vorbisTextFields(const GenericTag& tag);

/// "METADATA_BLOCK_PICTURE=" and the base64 form of the PICTURE body (the
/// stored text, for a picture that has one), one per picture in list order:
/// how Ogg streams carry pictures. Fails with the
/// too-much-data text for an image longer than kMaxPictureImageLength.
Result<std::vector<std::string>> vorbisPictureFields(const GenericTag& tag);

/// The comment: vendor length and vendor, field count, each field's length
/// and bytes, then a byte 1 when `framingBit` (the Vorbis comment header
/// ends with one). Fails with the too-much-data text when the vendor or a
/// field is longer than 4294967295 bytes or there are more fields than that.
/// The comment is appended to `start` (a packet's signature, say), whose
/// capacity is kept, so a caller that sets room aside copies nothing again.
Result<Bytes> renderVorbisComment(std::string_view vendor, std::span<const std::string> fields, bool framingBit,
                                  Bytes start = {});

/// Where a rendered comment puts a tag's pictures.
enum class VorbisPictures {
  AsFields,  // "METADATA_BLOCK_PICTURE" fields after the text fields (Ogg)
  Omitted,   // left to the container (FLAC PICTURE blocks)
};

/// renderVorbisComment over vorbisTextFields and, with AsFields,
/// vorbisPictureFields.
Result<Bytes> renderVorbisComment(const GenericTag& tag, std::string_view vendor, VorbisPictures pictures,
                                  bool framingBit, Bytes start = {});

}  // namespace tw
