/*
 * Routes tags at the start and end of a file to the ID3v2, ID3v1 and APEv2 code by tag format.
 * Both reads share one switch: the full read collects every listed format into a TagSet, while the
 * record read asks for the primary format alone. The caller's format list bounds reading and
 * writing alike.
 */
#include "metadata/containers/edge_tags/edge_tags.h"

#include <algorithm>
#include <optional>

#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/id3v1/id3v1.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

bool listed(std::span<const TagFormat> formats, TagFormat format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// `forRecord`: only the record is made from the tag, so what only a save
// writes back is not kept.
Result<std::optional<GenericTag>> readEdgeTag(const ByteSource& source, TagFormat format, bool forRecord = false) {
  switch (format) {
    case TagFormat::Id3v2:
      return readLeadingId3v2(source);
    case TagFormat::Id3v1:
      return readTrailingId3v1(source);
    case TagFormat::ApeTag:
      return readApeTag(source, !forRecord);
    default:
      // A format with no edge reader counts as an absent tag, not an error; writeEdgeTag refuses
      // the same format instead.
      return std::optional<GenericTag>();
  }
}

}  // namespace

Result<TagSet> readEdgeTags(const ByteSource& source, AudioFileType type, std::span<const TagFormat> formats) {
  TagSet set(type);
  for (TagFormat format : formats) {
    if (auto added = set.add(format, readEdgeTag(source, format)); !added) return std::unexpected(added.error());
  }
  return set;
}

Result<std::optional<GenericTag>> readPrimaryEdgeTag(const ByteSource& source, AudioFileType type,
                                                     std::span<const TagFormat> formats) {
  const TagFormat primary = primaryTagFormat(type);
  if (!listed(formats, primary)) return std::optional<GenericTag>();
  // The flag reaches only the APEv2 reader; ID3v2 and ID3v1 read the same either way.
  return readEdgeTag(source, primary, true);
}

Status writeEdgeTag(EditPlan& file, const GenericTag& tag, const SaveOptions& options,
                    std::span<const TagFormat> formats) {
  // Checked before any writer runs, so a refused format records no edit. With a list of Id3v2 and
  // ApeTag, an Id3v1 tag stops here although the switch below has a case for it.
  if (!listed(formats, tag.format)) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  switch (tag.format) {
    case TagFormat::Id3v2:
      return writeLeadingId3v2(file, tag, options);
    case TagFormat::Id3v1:
      return writeTrailingId3v1(file, tag);
    case TagFormat::ApeTag:
      return writeApeTag(file, tag, options);
    default:
      return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  }
}

}  // namespace tw
