#pragma once
// RIFF INFO: the LIST chunk of list type "INFO" in a WAVE file, a run of
// sub-chunks each holding one NUL-terminated text under a four-character ID
// ("INAM", "IART", ...).

#include <string_view>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// The list type of a RIFF INFO list, the first 4 bytes of the LIST data.
inline constexpr std::string_view kInfoListType = "INFO";

/// Whether the data of a LIST chunk starts with the INFO list type.
bool isInfoList(ByteView listData);

/// Converts the data of a LIST chunk of type INFO (list type included) into
/// an InfoChunk tag: one Text item per sub-chunk, keyed through the
/// identifier table. A sub-chunk that runs past the list ends the list there.
Result<GenericTag> readRiffInfo(ByteView listData);

/// The data of the LIST chunk for `tag`: "INFO" and one sub-chunk per Text or
/// Url item whose identifier is four characters A-Z or 0-9 and whose value is
/// not empty, in item order: the ID, a little-endian size of the text length
/// plus one, the text, a zero byte, and one more when the text length is even.
/// Empty when no item gives a sub-chunk.
Result<Bytes> renderRiffInfo(const GenericTag& tag);

}  // namespace tw
