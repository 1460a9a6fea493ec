#pragma once
// The audio metadata component's entry points: recognise a file's type, read
// its tag set, save a tag set.

#include <optional>

#include "metadata/core/error.h"
#include "metadata/core/stream.h"
#include "metadata/tag_model.h"

namespace tw {

/// Reads up to 36 bytes from the start (then a little more after a leading
/// ID3v2 tag, and a frame-sync search window), restores the position. Fails
/// only on an input/output error; an unknown type is nullopt.
Result<std::optional<AudioFileType>> detectFileType(Stream& source);

/// Reads the tag set of a source of a known type. No type fails with
/// "No format could be determined from the provided file".
Result<TagSet> readAudioFile(Stream& source, std::optional<AudioFileType> type);

/// Writes every tag of the set into the destination, in list order,
/// recognising the destination's type again before each tag.
Status saveTags(const TagSet& set, MemoryStream& destination, const SaveOptions& options);

}  // namespace tw
