#pragma once
// What one container family provides to the framework: reading its tag set,
// and writing one tag by recording edits in the save plan. A new container is
// a folder implementing this and one line in the registry table.

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

struct ContainerOps {
  /// Reads every tag the file holds, in the file type's TagSet order. Reads
  /// only the bytes it needs.
  Result<TagSet> (*readTags)(const ByteSource& source, AudioFileType type);
  /// Writes `tag` into the file as `plan` has it now, replacing or removing
  /// the format's existing tag (an empty tag removes it), by recording edits
  /// in `plan`. Reads the current file through `plan`. Makes all its checks
  /// before recording anything: on failure `plan` is unchanged. Records only
  /// the bytes that change; bytes it keeps stay pieces of the source.
  Status (*writeTag)(EditPlan& plan, AudioFileType type, const GenericTag& tag, const SaveOptions& options);
  /// Reads the type's primary tag alone for a record: as readTags would read
  /// it (nullopt when the file holds none; its failure is readTags' failure),
  /// less the kept entries only a save needs, so that a reader of the record
  /// skips the other tags. Null where the primary tag comes out of the same
  /// walk as the others.
  Result<std::optional<GenericTag>> (*readPrimaryTag)(const ByteSource& source, AudioFileType type) = nullptr;
};

/// The container of a file type, or nullptr while that type is not supported.
const ContainerOps* containerOps(AudioFileType type);

}  // namespace tw
