#pragma once
// Deterministic byte mutations for fuzzing tag readers and writers. The same
// seed gives the same sequence of mutants on every platform, so any input a
// run reports can be made again from its seed and iteration.

#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace tw::fuzz {

/// SplitMix64: small, fast, and fixed in its output for a given seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  /// Uniform in [0, bound); 0 when bound is 0.
  std::uint64_t below(std::uint64_t bound);
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

/// The kinds of change one mutation step makes.
enum class Mutation {
  FlipBit,
  SetByte,    // to 0x00, 0xFF, 0x7F or 0x80
  Truncate,   // keep a prefix
  InsertRun,  // a run of one value, or of copied bytes
  DeleteRun,
  HugeSize,      // a 4-byte field set to a huge or boundary value, either byte order
  InsertToken,   // a format signature or frame identifier, inserted or written over
  DuplicateRun,  // a run of the input copied elsewhere
};
inline constexpr int kMutationKinds = 8;

std::string_view mutationName(Mutation m);

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  /// One to four mutation steps of random kinds.
  Bytes mutate(ByteSpan input);
  /// Exactly one step of the given kind.
  void apply(Mutation kind, Bytes& bytes);
  /// Joins a prefix of `a` to a suffix of `b`.
  Bytes splice(ByteSpan a, ByteSpan b);

  Rng& rng() { return rng_; }

 private:
  /// A position in [0, size), most often in the first 512 bytes (ID3v2
  /// headers and frames) or the last 256 (ID3v1, APEv2 footers).
  std::size_t position(std::size_t size);
  std::size_t runLength();

  Rng rng_;
};

}  // namespace tw::fuzz
