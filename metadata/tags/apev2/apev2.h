#pragma once
// APEv2 tags at the end of a file (before ID3v1 and Lyrics3 v2), or at its
// start behind an ID3v2 tag.

#include <optional>

#include "metadata/core/error.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/tag_model.h"

namespace tw {

/// The file's APEv2 tag, if there is one. Without `keepCoverItem` the front
/// cover's item is not kept beside its picture (genericFromApe): for a record,
/// which needs only the picture.
Result<std::optional<GenericTag>> readApeTag(const ByteSource& source, bool keepCoverItem = true);

/// Writes the tag at the end of the file before an ID3v1 tag (an empty tag
/// removes it), keeping read-only items when options.respectReadOnly.
Status writeApeTag(EditPlan& file, const GenericTag& tag, const SaveOptions& options);

}  // namespace tw
