#pragma once
// The three operation cores, written once for any source and destination, and
// the two cover steps built on them. Paths and buffers differ only in how the
// source and destination are made and how the result is delivered.

#include <optional>

#include "metadata/core/stream.h"
#include "metadata/tag_model.h"
#include "src/util/api_record.h"
#include "src/util/operations.h"

namespace tw {

/// Detects the type, reads the tag set and builds the record of its primary tag.
OpResult<ApiAudioTags> readTagsFromSource(Stream& source);

/// Reads the source's tag set, adds an empty primary tag when there is none,
/// and applies the record to the primary tag. Nothing is saved yet.
OpResult<TagSet> tagSetWithRecord(Stream& source, const ApiAudioTags& record);
/// Reads the source's tag set and puts an empty primary tag in place of the
/// one read (or adds it). Nothing is saved yet.
OpResult<TagSet> clearedTagSet(Stream& source);

/// Saves a written tag set; failures read "Failed to write audio to buffer: ..."
OpResult<void> saveWrittenTagSet(const TagSet& set, MemoryStream& destination);
/// Saves a cleared tag set; failures read "Failed to write audio file: ..."
OpResult<void> saveClearedTagSet(const TagSet& set, MemoryStream& destination);

/// tagSetWithRecord, then saveWrittenTagSet into the destination.
OpResult<void> writeTagsToTarget(Stream& source, MemoryStream& destination, const ApiAudioTags& record);
/// clearedTagSet, then saveClearedTagSet into the destination.
OpResult<void> clearTagsToTarget(Stream& source, MemoryStream& destination);

/// The front cover's bytes of the source's primary tag, or none.
OpResult<std::optional<Bytes>> readCoverFromSource(Stream& source);
/// The same for a whole audio file in memory.
OpResult<std::optional<Bytes>> readCoverFromBytes(ByteSpan audio);
/// The whole audio file with its front covers replaced by the image (MIME
/// type from the bytes, no description); failures read
/// "Failed to write cover image to buffer: " and the core's message. The
/// tags are read from `audio` first; then the same bytes, which the caller
/// hands over, become the destination of the save, so the file is held once
/// here rather than twice.
OpResult<Bytes> writeCoverIntoBytes(Bytes audio, ByteSpan image);

}  // namespace tw
