#pragma once
// The audio metadata component's entry points: recognise a file's type, read
// its tag set, save a tag set.

#include <optional>

#include "metadata/core/error.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/tag_model.h"

namespace tw {

/// Reads up to 36 bytes from the start (then a little more after a leading
/// ID3v2 tag, and a frame-sync search window). Fails only on an input/output
/// error; an unknown type is nullopt.
Result<std::optional<AudioFileType>> detectFileType(const ByteSource& source);

/// Reads the tag set of a source of a known type. No type fails with
/// "No format could be determined from the provided file".
Result<TagSet> readAudioFile(const ByteSource& source, std::optional<AudioFileType> type);

/// What a record is made from: a tag set whose primary tag is the one
/// readAudioFile reads (the same items and pictures, the same failures).
/// Where the container can, the other tags are not read at all (the set holds
/// the primary tag alone) and kept entries that only a save writes back may be
/// missing; elsewhere it is readAudioFile's set.
Result<TagSet> readPrimaryTag(const ByteSource& source, std::optional<AudioFileType> type);

/// Writes every tag of the set into the plan, in list order, recognising the
/// type of the file as planned again before each tag. On failure the plan
/// may hold the edits of the tags before the failing one.
Status saveTags(const TagSet& set, EditPlan& plan, const SaveOptions& options);

}  // namespace tw
