#pragma once
// AIFF text chunks: "NAME" (the title), "AUTH" (the author), "(c) " (the
// copyright notice), "ANNO" (an annotation) and "COMT" (timestamped
// comments), each a chunk of its own inside the FORM container.

#include <string_view>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// The identifier under which a "(c) " chunk's copyright text is held, as an
/// item of the other key.
inline constexpr std::string_view kAiffCopyrightId = "(c) ";

/// Whether a chunk with this ID is one of the five text chunks.
bool isAiffTextChunk(std::string_view id);

/// Adds the items of one text chunk (ID and data) to an AiffTextChunks tag:
/// "NAME", "AUTH" and "(c) " give a title, artist or copyright item, "ANNO"
/// a comment item, and "COMT" one comment item per comment it holds.
void readAiffTextChunk(GenericTag& tag, std::string_view id, ByteView data);

/// The text chunks for `tag`, one after another with their pad bytes: "NAME"
/// with the first title, "AUTH" with the first artist, "(c) " with the first
/// copyright text, then one "ANNO" per comment item, in item order. Empty
/// texts give no chunk. Comments read from "COMT" are written as "ANNO".
Result<Bytes> renderAiffText(const GenericTag& tag);

}  // namespace tw
