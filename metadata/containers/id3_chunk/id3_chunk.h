#pragma once
// An ID3v2 tag held in a chunk of its own ("ID3 ", or "id3 " from some
// writers) inside a RIFF or FORM container: the primary tag of WAV and AIFF.

#include <optional>
#include <span>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/error.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/tag_model.h"

namespace tw {

/// Whether a chunk is an ID3 chunk, by either spelling of its ID.
bool isId3Chunk(const Chunk& chunk);

/// The tag of the last ID3 chunk among `chunks` (a save appends its chunk at
/// the end and leaves other ID3 chunks in place, so the last is the newest);
/// none without one. Reads only the tag's own bytes; a chunk whose data does
/// not open with an ID3v2 header counts as none, and a tag that fails to read
/// (frames over the inflation budget, a broken extended header) fails the
/// read, as a leading ID3v2 tag does, so no save replaces what it could not
/// read.
Result<std::optional<GenericTag>> readId3Chunk(const ByteSource& source, std::span<const Chunk> chunks);

/// Reads the side tag of a chunk container from its chunks: none when the
/// container has none (or one a save leaves as it is).
using ChunkSideTagReader = Result<std::optional<GenericTag>> (*)(const ByteSource& source,
                                                               std::span<const Chunk> chunks);

/// The tag set of a WAV or AIFF file: the container's chunks walked
/// leniently, the last ID3 chunk's tag (primary), then the side tag of
/// `sideFormat` that `readSide` finds (a failure of it marks it damaged).
Result<TagSet> readChunkContainerTags(const ByteSource& source, AudioFileType type, ChunkSizeOrder order,
                                      TagFormat sideFormat, ChunkSideTagReader readSide);

/// Writes `tag` as the ID3 chunk of the planned file: the first ID3 chunk in
/// the container is removed, and a non-empty tag goes into a new chunk behind
/// the container's last whole chunk (before a remnant too short to be a
/// chunk, and before any bytes that follow the container), with a pad byte
/// when its length is odd; the container size follows. When the old chunk is
/// the container's last and the new tag fits in its bytes, the new tag keeps
/// that size and its padding takes up the difference (at most 64 KiB more
/// than the old tag's own padding, see room_reuse.h), so nothing moves and only the tag's
/// bytes are written. Fails, recording nothing, with the invalid-item-size
/// text when the container is larger than the file or a chunk runs past it.
Status writeId3Chunk(EditPlan& plan, ChunkSizeOrder order, const GenericTag& tag, const SaveOptions& options);

}  // namespace tw
