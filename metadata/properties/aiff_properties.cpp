// AIFF and AIFF-C: the COMM chunk's channels, sample frames, sample size and
// 80-bit IEEE 754 extended sample rate, and for AIFF-C its compression type.

#include <algorithm>
#include <cmath>

#include "metadata/core/byte_view.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint32_t kCommLength = 18;
constexpr std::uint32_t kCommCLength = 22;  // with the compression type

/// The 80-bit extended value (sign and 15-bit exponent, then a 64-bit
/// mantissa with an explicit integer bit) as a whole number of Hz, or
/// nullopt when it is no rate: negative, zero, not finite or beyond 32 bits.
std::optional<std::uint32_t> extendedRate(ByteView v, std::size_t at) {
  auto se = v.u16be(at);
  auto mantissa = v.u64be(at + 2);
  if (!se || !mantissa) return std::nullopt;
  if (*se & 0x8000) return std::nullopt;
  const int exponent = *se & 0x7FFF;
  if (exponent == 0x7FFF || *mantissa == 0) return std::nullopt;
  const double value = std::ldexp(static_cast<double>(*mantissa), exponent - 16383 - 63);
  if (!std::isfinite(value) || value < 1 || value > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(std::llround(value));
}

struct Compression {
  const char* fourCc;
  const char* codec;
  bool linear;
  std::uint32_t bits;  // 0: the COMM chunk's sample size
};

constexpr Compression kCompressions[] = {
    {"NONE", "PCM", true, 0},         {"twos", "PCM", true, 0},         {"sowt", "PCM", true, 0},
    {"in24", "PCM", true, 24},        {"in32", "PCM", true, 32},        {"fl32", "IEEE float", true, 32},
    {"FL32", "IEEE float", true, 32}, {"fl64", "IEEE float", true, 64}, {"FL64", "IEEE float", true, 64},
    {"alaw", "A-law", false, 0},      {"ALAW", "A-law", false, 0},      {"ulaw", "mu-law", false, 0},
    {"ULAW", "mu-law", false, 0},     {"ima4", "IMA ADPCM", false, 0},
};

}  // namespace

Result<AudioProperties> aiffProperties(const ByteSource& source) {
  AudioProperties out;
  auto head = source.readUpTo(0, 12);
  if (!head) return std::unexpected(head.error());
  const bool aifc = ByteView(*head).startsWith(8, "AIFC");
  out.container = aifc ? "AIFF-C" : "AIFF";
  auto chunks = walkContainerLenient(source, ChunkSizeOrder::BigEndian);
  if (!chunks) return out;
  std::optional<Chunk> comm, ssnd;
  for (const Chunk& chunk : *chunks) {
    if (chunk.is("COMM") && !comm) comm = chunk;
    if (chunk.is("SSND") && !ssnd) ssnd = chunk;
  }
  if (!comm || comm->size < kCommLength) return out;
  auto bytes = source.readUpTo(comm->dataOffset(), std::min({std::uint64_t{comm->size}, std::uint64_t{kCommCLength},
                                                             comm->end - comm->dataOffset()}));
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() < kCommLength) return out;
  ByteView c(*bytes);
  const std::uint16_t channels = *c.u16be(0);
  const std::uint32_t frames = *c.u32be(2);
  const std::uint16_t sampleSize = *c.u16be(6);
  const auto rate = extendedRate(c, 8);

  Compression compression = kCompressions[0];
  bool known = true;
  if (aifc) {
    known = false;
    for (const Compression& entry : kCompressions) {
      if (c.startsWith(kCommLength, entry.fourCc)) {
        compression = entry;
        known = true;
      }
    }
  }
  out.codec = known ? compression.codec : std::string();
  out.lossless = known && compression.linear;
  if (channels != 0) out.numberOfChannels = channels;
  if (rate) out.sampleRate = *rate;
  const std::uint32_t bits = compression.bits != 0 ? compression.bits : sampleSize;
  if (known && bits != 0) out.bitsPerSample = bits;
  if (rate) setDuration(out, frames, *rate, true);
  if (known && compression.linear && rate && bits != 0) {
    setBitrate(out, std::uint64_t{*rate} * channels * bits);
  } else if (ssnd) {
    setBitrateFromBytes(out, std::min<std::uint64_t>(ssnd->size, ssnd->end - ssnd->dataOffset()));
  }
  return out;
}

}  // namespace tw::props
