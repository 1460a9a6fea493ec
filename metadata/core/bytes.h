#pragma once
// Byte containers shared by every reader and writer.

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

}  // namespace tw
