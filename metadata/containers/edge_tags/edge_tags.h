#pragma once
// Tags that sit at the edges of a file, outside its audio data: ID3v2 at the
// very start, APEv2 and ID3v1 at the end. Raw frame streams (MPEG audio, ADTS)
// carry nothing else; the APE-family containers carry the same tags.

#include <span>

#include "metadata/containers/container.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// Reads the edge tags of `formats` (Id3v2, Id3v1, ApeTag), in that order,
/// into a TagSet of `type`. Each reader touches only its own tag's bytes. A
/// failure of the primary tag fails the whole read with its text; any other
/// tag that cannot be parsed is marked damaged (TagSet::add) and kept as it
/// is.
Result<TagSet> readEdgeTags(const ByteSource& source, AudioFileType type, std::span<const TagFormat> formats);

/// Reads the one edge tag that is `type`'s primary tag for a record, as
/// readEdgeTags reads it (none when `formats` does not list it) but without
/// what only a save needs (an APEv2 front cover's item beside its picture):
/// the other edge tags never change it.
Result<std::optional<GenericTag>> readPrimaryEdgeTag(const ByteSource& source, AudioFileType type,
                                                     std::span<const TagFormat> formats);

/// Writes `tag` at its edge of the planned file: ID3v2 replaces the tag at
/// the start, ID3v1 the last 128 bytes, APEv2 goes before an ID3v1 tag. An
/// empty tag removes the format's tag. A format outside `formats` fails with
/// the unsupported-tag text and leaves the plan alone.
Status writeEdgeTag(EditPlan& plan, const GenericTag& tag, const SaveOptions& options,
                    std::span<const TagFormat> formats);

/// The container of a file type whose tags are all edge tags: `Formats` names
/// them in the file type's TagSet order, and a save refuses any other format.
template <const auto& Formats>
inline constexpr ContainerOps kEdgeTagContainer{
    [](const ByteSource& source, AudioFileType type) { return readEdgeTags(source, type, Formats); },
    [](EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
      return writeEdgeTag(plan, tag, options, Formats);
    },
    [](const ByteSource& source, AudioFileType type) { return readPrimaryEdgeTag(source, type, Formats); },
};

}  // namespace tw
