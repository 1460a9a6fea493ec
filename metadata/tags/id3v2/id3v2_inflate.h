#pragma once
// zlib decompression of ID3v2 frames (compression flag of versions 2.3/2.4).

#include <cstddef>
#include <optional>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw {

/// No frame inflates to more than this, whatever its header claims.
inline constexpr std::size_t kMaxInflatedFrame = std::size_t{16} << 20;

/// Inflates a zlib stream. The output is cut at `expectedSize` (the size the
/// frame header announces) when given; output beyond `limit` fails with the
/// too-much-data text, and broken data with "ID3v2: Failed to decompress
/// frame: {detail}". Memory grows with the output actually produced, never
/// with the announced size.
Result<Bytes> inflateFrame(ByteView compressed, std::optional<std::size_t> expectedSize,
                           std::size_t limit = kMaxInflatedFrame);

}  // namespace tw
