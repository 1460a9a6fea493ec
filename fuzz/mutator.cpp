/*
 * Changes byte buffers at random, driven by one seeded generator. mutate copies the input, draws a
 * number of steps and a kind for each, and lets apply edit the copy in place, with position and
 * runLength choosing where and how much. Every draw advances the same Rng state, so adding,
 * dropping or reordering a draw alters the later mutants of a seed.
 */
#include "fuzz/mutator.h"

#include <algorithm>
#include <array>

namespace tw::fuzz {

namespace {

constexpr std::array<std::uint8_t, 4> kSpecialBytes = {0x00, 0xFF, 0x7F, 0x80};

// Sizes that overflow, sit on a boundary, or are the largest synchsafe value.
constexpr std::array<std::uint32_t, 10> kHugeSizes = {0xFFFFFFFF, 0xFFFFFFFE, 0x7FFFFFFF, 0x80000000, 0x7F7F7F7F,
                                                      0x0FFFFFFF, 0x00FFFFFF, 0x00010000, 0x00000000, 0x00000001};

constexpr std::array<std::string_view, 40> kTokens = {
    "ID3\x04\x00", "ID3\x03\x00", "ID3\x02\x00", "3DI\x04\x00",
    "TAG",         "TAG+",        "APETAGEX",    std::string_view("\xD0\x07\x00\x00", 4),
    "TIT2",        "TPE1",        "TPE2",        "TALB",
    "TDRC",        "TYER",        "TRCK",        "TPOS",
    "TCON",        "TXXX",        "COMM",        "APIC",
    "USLT",        "WXXX",        "PRIV",        "UFID",
    "SYLT",        "RVA2",        "TT2",         "TP1",
    "COM",         "PIC",         "\xFF\xFB",    "\xFF\xF1",
    "\xFF\xE0",    "fLaC",        "MAC ",        "MPCK",
    "OggS",        "RIFF",        "FORM",        "ftyp"};

// Stops at the end of the buffer and never grows it, so a field near the end is cut short:
// 0x00010000 written two bytes before the end leaves 00 01 in big-endian order and 00 00 in
// little-endian order.
void writeU32(Bytes& bytes, std::size_t at, std::uint32_t v, bool bigEndian) {
  for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
    const unsigned shift = bigEndian ? 24 - 8 * static_cast<unsigned>(i) : 8 * static_cast<unsigned>(i);
    bytes[at + i] = static_cast<std::uint8_t>(v >> shift);
  }
}

}  // namespace

std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A bound of 0 returns before next() is called, which avoids a division by zero and leaves the
// state unmoved.
std::uint64_t Rng::below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }

std::string_view mutationName(Mutation m) {
  switch (m) {
    case Mutation::FlipBit:
      return "flip-bit";
    case Mutation::SetByte:
      return "set-byte";
    case Mutation::Truncate:
      return "truncate";
    case Mutation::InsertRun:
      return "insert-run";
    case Mutation::DeleteRun:
      return "delete-run";
    case Mutation::HugeSize:
      return "huge-size";
    case Mutation::InsertToken:
      return "insert-token";
    case Mutation::DuplicateRun:
      return "duplicate-run";
  }
  return "?";
}

// Draws from the first 512 bytes in two cases of five, from the last 256 in one, and from the
// whole buffer in two. For a size of 1000 the tail case gives 744 to 999. A size of 0 gives 0,
// which is no valid index, so callers that index must check for empty first.
std::size_t Mutator::position(std::size_t size) {
  if (size == 0) return 0;
  switch (rng_.below(5)) {
    case 0:
    case 1:
      return rng_.below(std::min<std::size_t>(size, 512));
    case 2:
      return size - 1 - rng_.below(std::min<std::size_t>(size, 256));
    default:
      return rng_.below(size);
  }
}

// Never 0. About 80% of runs have 1 to 16 bytes, 16% have up to 256 and 4% up to 4096.
std::size_t Mutator::runLength() {
  if (rng_.chance(80)) return 1 + rng_.below(16);
  return 1 + rng_.below(rng_.chance(80) ? 256 : 4096);
}

void Mutator::apply(Mutation kind, Bytes& bytes) {
  const auto offset = [](std::size_t at) { return static_cast<std::ptrdiff_t>(at); };
  switch (kind) {
    case Mutation::FlipBit:
      if (!bytes.empty()) bytes[position(bytes.size())] ^= static_cast<std::uint8_t>(1u << rng_.below(8));
      break;
    case Mutation::SetByte:
      if (!bytes.empty()) bytes[position(bytes.size())] = kSpecialBytes[rng_.below(kSpecialBytes.size())];
      break;
    case Mutation::Truncate:
      // The first choice drops at least one byte of a non-empty buffer; the second can draw the
      // full size and leave it whole.
      bytes.resize(rng_.chance(50) ? position(bytes.size()) : rng_.below(bytes.size() + 1));
      break;
    case Mutation::InsertRun: {
      // The extra 1 lets the run land behind the last byte as well as in front of any byte.
      const std::size_t at = bytes.empty() ? 0 : position(bytes.size() + 1);
      const std::size_t n = runLength();
      Bytes run(n, kSpecialBytes[rng_.below(kSpecialBytes.size())]);
      if (rng_.chance(30))
        for (auto& b : run) b = static_cast<std::uint8_t>(rng_.next());
      bytes.insert(bytes.begin() + offset(std::min(at, bytes.size())), run.begin(), run.end());
      break;
    }
    case Mutation::DeleteRun: {
      if (bytes.empty()) break;
      const std::size_t at = position(bytes.size());
      // `at` lies below the size, so the clamped length is at least 1 and the erase stays inside
      // the buffer.
      const std::size_t n = std::min(runLength(), bytes.size() - at);
      bytes.erase(bytes.begin() + offset(at), bytes.begin() + offset(at + n));
      break;
    }
    case Mutation::HugeSize: {
      if (bytes.empty()) break;
      std::uint32_t value = kHugeSizes[rng_.below(kHugeSizes.size())];
      // Now and then a size just past the real end, the classic off-by-some.
      if (rng_.chance(20)) value = static_cast<std::uint32_t>(bytes.size() + rng_.below(16)) - 8;
      // A value taken from the real size lies between size - 8 and size + 7; under 8 bytes it can
      // wrap, as 3 + 0 - 8 becomes 0xFFFFFFFB.
      writeU32(bytes, position(bytes.size()), value, rng_.chance(50));
      break;
    }
    case Mutation::InsertToken: {
      const std::string_view token = kTokens[rng_.below(kTokens.size())];
      const std::size_t at = bytes.empty() ? 0 : position(bytes.size());
      if (rng_.chance(50)) {
        bytes.insert(bytes.begin() + offset(at), token.begin(), token.end());
      } else {
        // Writing over the tail may need more room than is left, so the buffer grows to hold the
        // whole token.
        if (bytes.size() < at + token.size()) bytes.resize(at + token.size());
        std::copy(token.begin(), token.end(), bytes.begin() + offset(at));
      }
      break;
    }
    case Mutation::DuplicateRun: {
      if (bytes.empty()) break;
      const std::size_t from = position(bytes.size());
      const std::size_t n = std::min(runLength(), bytes.size() - from);
      // The run is copied out first because a vector must not insert a range of its own elements.
      const Bytes run(bytes.begin() + offset(from), bytes.begin() + offset(from + n));
      const std::size_t to = position(bytes.size());
      bytes.insert(bytes.begin() + offset(to), run.begin(), run.end());
      break;
    }
  }
}

Bytes Mutator::mutate(ByteSpan input) {
  Bytes bytes(input.begin(), input.end());
  // One step comes out in 70% of cases (60% directly, 10% through the second draw), and two, three
  // or four in 10% each.
  const std::uint64_t steps = 1 + (rng_.chance(60) ? 0 : rng_.below(4));
  for (std::uint64_t i = 0; i < steps; ++i) {
    // Truncation ends most inputs early, so it is drawn less often.
    auto kind = static_cast<Mutation>(rng_.below(kMutationKinds));
    // This halves the share of truncations from 1/8 to 1/16 and raises that of bit flips to 3/16.
    if (kind == Mutation::Truncate && rng_.chance(50)) kind = Mutation::FlipBit;
    apply(kind, bytes);
  }
  return bytes;
}

// Both cuts may fall on either end, so the result ranges from empty to all of `a` followed by all
// of `b`.
Bytes Mutator::splice(ByteSpan a, ByteSpan b) {
  const std::size_t cutA = rng_.below(a.size() + 1);
  const std::size_t cutB = rng_.below(b.size() + 1);
  Bytes out(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(cutA));
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(cutB), b.end());
  return out;
}

}  // namespace tw::fuzz
