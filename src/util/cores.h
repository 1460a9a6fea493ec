#pragma once
// The three operation cores, written once for any source, and the two cover
// steps built on them. Paths and buffers differ only in how the source is
// made and how the planned file is delivered (committed to the path, or
// rendered into one new buffer).

#include <optional>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/tag_model.h"
#include "src/util/api_record.h"
#include "src/util/operations.h"

namespace tw {

/// Detects the type, reads the tag set and builds the record of its primary tag.
OpResult<ApiAudioTags> readTagsFromSource(const ByteSource& source);

/// Reads the source's tag set, adds an empty primary tag when there is none,
/// and applies the record to the primary tag. Nothing is saved yet.
OpResult<TagSet> tagSetWithRecord(const ByteSource& source, const ApiAudioTags& record);
/// Reads the source's tag set and puts an empty primary tag in place of the
/// one read (or adds it). Nothing is saved yet.
OpResult<TagSet> clearedTagSet(const ByteSource& source);

/// Saves a written tag set into the plan; failures read
/// "Failed to write audio to buffer: ..."
OpResult<void> saveWrittenTagSet(const TagSet& set, EditPlan& plan);
/// Saves a cleared tag set into the plan; failures read
/// "Failed to write audio file: ..."
OpResult<void> saveClearedTagSet(const TagSet& set, EditPlan& plan);

/// tagSetWithRecord on the plan's source, then saveWrittenTagSet.
OpResult<void> writeTagsToPlan(EditPlan& plan, const ApiAudioTags& record);
/// clearedTagSet on the plan's source, then saveClearedTagSet.
OpResult<void> clearTagsToPlan(EditPlan& plan);

/// The front cover's bytes of the source's primary tag, or none.
OpResult<std::optional<Bytes>> readCoverFromSource(const ByteSource& source);
/// Plans the source with its front covers replaced by the image (MIME type
/// from the bytes, no description); failures read
/// "Failed to write cover image to buffer: " and the core's message.
OpResult<void> writeCoverToPlan(EditPlan& plan, ByteSpan image);

/// The planned file as one new buffer.
OpResult<Bytes> renderPlan(const EditPlan& plan, const char* prefix);

}  // namespace tw
