#pragma once
// Limits of a written ID3v2.4 tag.

#include <cstdint>

#include "metadata/core/error.h"

namespace tw {

/// Fails with the too-much-data text when frames and padding together reach
/// 2^28 bytes, the most a synchsafe tag size can express.
Status checkId3v2TagSize(std::uint64_t frameBytes, std::uint64_t paddingBytes);

}  // namespace tw
