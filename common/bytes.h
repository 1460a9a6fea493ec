#pragma once
// The byte containers every layer shares: metadata/, sniff/, src/ and
// binding/ may all include this header, which depends on nothing but the
// standard library.

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

/// Owned bytes.
using Bytes = std::vector<std::uint8_t>;
/// A read-only view of bytes owned elsewhere.
using ByteSpan = std::span<const std::uint8_t>;

}  // namespace tw
