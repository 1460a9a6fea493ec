#pragma once
// Seeded random buffers for tests that must hold for any bytes: the same
// seed gives the same buffer on every machine (splitmix64).

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace tw::test {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

/// Fills `out` with a buffer of `minSize` to `maxSize` random bytes made from `seed`.
inline void randomBuffer(std::uint64_t seed, std::size_t minSize, std::size_t maxSize, Bytes& out) {
  SplitMix64 rng(seed);
  out.resize(minSize + static_cast<std::size_t>(rng.next() % (maxSize - minSize + 1)));
  for (std::size_t i = 0; i < out.size(); i += 8) {
    std::uint64_t word = rng.next();
    for (std::size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
}

}  // namespace tw::test
