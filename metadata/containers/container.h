#pragma once
// What one container family provides to the framework: reading its tag set and
// writing one tag into the in-memory bytes of a whole file. A new container is
// a folder implementing this and one line in the registry table.

#include "metadata/core/error.h"
#include "metadata/core/stream.h"
#include "metadata/tag_model.h"

namespace tw {

struct ContainerOps {
  /// Reads every tag the file holds, in the file type's TagSet order. Reads
  /// only the bytes it needs.
  Result<TagSet> (*readTags)(Stream& source, AudioFileType type);
  /// Writes `tag` into `file` (the whole file in memory), replacing or removing
  /// the format's existing tag; an empty tag removes it. Makes all its checks
  /// before changing `file`: on failure `file` is unchanged.
  Status (*writeTag)(Bytes& file, AudioFileType type, const GenericTag& tag,
                     const SaveOptions& options);
};

/// The container of a file type, or nullptr while that type is not supported.
const ContainerOps* containerOps(AudioFileType type);

}  // namespace tw
// Being ported: the save plan's form of this interface is
// (const ByteSource&, AudioFileType) for reading and
// (EditPlan&, AudioFileType, const GenericTag&, const SaveOptions&) for writing.
