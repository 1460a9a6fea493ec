#pragma once
// Image type detection from leading bytes. The sniffer stands alone: it
// needs nothing but the shared byte types.

#include <optional>
#include <string_view>

#include "common/bytes.h"

namespace tw {

/// The MIME text of the first signature that accepts the bytes, or none.
std::optional<std::string_view> detectImageType(ByteSpan bytes);

}  // namespace tw
