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
/// none without one. Reads only the tag's own bytes; a chunk that holds no
/// readable ID3v2 tag counts as none.
Result<std::optional<GenericTag>> readId3Chunk(const ByteSource& source, std::span<const Chunk> chunks);

/// Writes `tag` as the ID3 chunk of the planned file: the first ID3 chunk in
/// the container is removed, and a non-empty tag goes into a new chunk at the
/// end of the container (before any bytes that follow it), with a pad byte
/// when its length is odd; the container size follows. When the old chunk is
/// the container's last and the new tag fits in its bytes, the new tag keeps
/// that size and its padding takes up the difference (at most 64 KiB more
/// than the old tag's own padding, see room_reuse.h), so nothing moves and only the tag's
/// bytes are written. Fails, recording nothing, with the invalid-item-size
/// text when the container is larger than the file or a chunk runs past it.
Status writeId3Chunk(EditPlan& plan, ChunkSizeOrder order, const GenericTag& tag, const SaveOptions& options);

}  // namespace tw
