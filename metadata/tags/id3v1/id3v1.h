#pragma once
// ID3v1.1: the 128 bytes at the end of a file.

#include <array>
#include <optional>
#include <string_view>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/tag_model.h"

namespace tw {

/// Genre names by ID3v1 index, 0 to 191.
extern const std::array<std::string_view, 192> id3v1GenreList;

/// Converts 128 bytes starting "TAG"; nullopt when they do not.
std::optional<GenericTag> parseId3v1(ByteView bytes);
/// The 128 bytes of a tag.
Bytes renderId3v1(const GenericTag& tag);

/// The ID3v1 tag in the last 128 bytes of a stream, if there is one.
Result<std::optional<GenericTag>> readTrailingId3v1(const ByteSource& source);
/// Overwrites, appends or (for an empty tag) truncates the trailing tag.
Status writeTrailingId3v1(EditPlan& file, const GenericTag& tag);

}  // namespace tw
