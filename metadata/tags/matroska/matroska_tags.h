#pragma once
// Matroska tags (RFC 9559 and the Matroska tagging specification): the Tags
// element holds Tag elements, each a Targets element naming what it tags and
// SimpleTags of a TagName and a TagString. The target's TargetTypeValue says
// the level: 50 the album, 30 the track, 60 the set of discs, and so on.
// Covers are files in the Attachments element: an AttachedFile with the
// FileName "cover.jpg" or "cover.png", its FileMediaType and FileData.
//
// Conversion to and from GenericTag (format Matroska):
// - a SimpleTag of a Tag whose Targets give a level N is the Text item
//   "N/NAME" ("30/TITLE", "50/TITLE"); of a Tag whose Targets give no level
//   and no type (as ffmpeg writes them) it is "NAME". Identifiers go through
//   the key table;
// - a Tag aimed at particular tracks, editions, chapters or attachments (a
//   UID in its Targets) is kept whole, and so is a SimpleTag holding anything
//   beyond its name and string in the default language "und", by
//   TagLanguage or TagLanguageBCP47 (nested SimpleTags, a binary value,
//   another language): kept entries, written back as read;
// - an attachment named "cover.*" with an image media type is the front
//   cover; every other attachment is kept whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// Kept entry IDs: a whole Tag element, a whole SimpleTag of the group
/// after the colon ("SimpleTag:30", "SimpleTag:" for the untargeted Tag),
/// and a whole AttachedFile.
inline constexpr std::string_view kKeptMatroskaTag = "Tag";
inline constexpr std::string_view kKeptMatroskaSimpleTag = "SimpleTag:";
inline constexpr std::string_view kKeptMatroskaAttachment = "AttachedFile";

/// The description of the track title item a read makes of the Segment's
/// title (Info's Title element, where ffmpeg puts the title) when the tags
/// hold none. Such an item is never written into the tags: a save puts the
/// tag's first track title into Info's Title instead, or takes that out.
inline constexpr std::string_view kSegmentTitleDescription = "Segment title";

/// The description of the total item a read takes from a number pair: ffmpeg
/// writes a track of "3/12" as one PART_NUMBER, a disc of "2/3" as one DISC.
/// The number item read from it has the text as read as its description and
/// the name as read as its key's identifier, so a save that leaves the two
/// items as they were writes the SimpleTag back as it was; otherwise the two
/// are written the Matroska way (30 PART_NUMBER and 50 TOTAL_PARTS; 50
/// PART_NUMBER and 60 TOTAL_PARTS).
inline constexpr std::string_view kSplitPartsDescription = "from a number pair";

/// Adds what the data of one Tags element holds to `tag`. Fails with the
/// size-mismatch text on a damaged element or SimpleTags nested deeper than
/// ebml::kMaxSimpleTagDepth.
Status readMatroskaTags(ByteView tagsData, GenericTag& tag);
/// Adds the front cover and the kept attachments of one Attachments element.
Status readMatroskaAttachments(ByteView attachmentsData, GenericTag& tag);

/// The whole Tags element for the tag's items and kept Tag and SimpleTag
/// entries; empty when there is nothing to store.
Bytes renderMatroskaTags(const GenericTag& tag);
/// The whole Attachments element for the tag's front cover and kept
/// attachments; empty when there is none. Pictures other than the first
/// front cover are not stored: Matroska names only the one cover file.
Result<Bytes> renderMatroskaAttachments(const GenericTag& tag);

/// The number item of a pair a read split, with its text as read, and the
/// total item it covers, when the tag still holds what the split gave: the
/// same number, and as the first total item of its key the split total of
/// the same number. nullptr otherwise.
const TagItem* matroskaPairTotalAsRead(const GenericTag& tag, const TagItem& number);
/// Puts every pair a read split back as the one item it was read from (the
/// number's key and text as read), for a patch by property keys that sees
/// the pair as it is stored.
void restoreMatroskaPairs(GenericTag& tag);

/// Whether two tags hold the same Tags content (items and kept Tag and
/// SimpleTag entries), or the same attachments.
bool sameMatroskaTags(const GenericTag& a, const GenericTag& b);
bool sameMatroskaAttachments(const GenericTag& a, const GenericTag& b);

/// The level prefix and the name of an identifier: "30/TITLE" gives 30 and
/// "TITLE"; "TITLE" gives no level.
struct MatroskaName {
  std::optional<std::uint64_t> level;
  std::string_view name;
};
MatroskaName splitMatroskaIdentifier(std::string_view identifier);

}  // namespace tw
