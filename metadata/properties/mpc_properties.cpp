// Musepack SV8: "MPCK", then packets of a two-letter key and a size (a
// variable-length number counting the key and itself); the stream header
// packet "SH" gives the sample count, the silence at the beginning, the rate
// and the channels. SV7: "MP+" and a header of 32-bit little-endian words
// with the frame count (1152 samples a frame), the rate index and, for a
// gapless stream, the length of the last frame; SV7 is always stereo.

#include <algorithm>
#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint64_t kHeaderWindow = 4096;
constexpr std::array<std::uint32_t, 4> kRates = {44100, 48000, 37800, 32000};
/// Packets looked at before the stream header: real files put it first or
/// behind an encoder packet.
constexpr int kMaxPackets = 16;

/// A variable-length number: seven bits a byte, a set high bit meaning
/// another byte follows; at most nine bytes. Advances `at`.
std::optional<std::uint64_t> varint(ByteView v, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    auto b = v.u8(at++);
    if (!b) return std::nullopt;
    value = value << 7 | (*b & 0x7F);
    if (!(*b & 0x80)) return value;
  }
  return std::nullopt;
}

void readStreamHeader(ByteView v, std::size_t at, AudioProperties& out) {
  at += 4;  // CRC
  auto version = v.u8(at++);
  if (!version || *version != 8) return;
  auto samples = varint(v, at);
  auto silence = varint(v, at);
  auto b0 = v.u8(at), b1 = v.u8(at + 1);
  if (!samples || !silence || !b0 || !b1) return;
  const std::uint32_t rate = kRates[*b0 >> 5 & 0x03];
  if ((*b0 >> 5) < kRates.size()) out.sampleRate = rate;
  out.numberOfChannels = (*b1 >> 4) + 1u;
  if ((*b0 >> 5) < kRates.size() && *samples >= *silence) setDuration(out, *samples - *silence, rate, true);
}

constexpr std::uint32_t kSv7FrameSamples = 1152;

void readSv7Header(ByteView v, AudioProperties& out) {
  auto frames = v.u32le(4);
  auto flags = v.u32le(8);
  auto gapless = v.u32le(20);
  if (!frames || !flags || !gapless) return;
  const std::uint32_t rate = kRates[*flags >> 16 & 0x03];
  out.sampleRate = rate;
  out.numberOfChannels = 2;
  if (*frames == 0) return;
  std::uint64_t samples = std::uint64_t{*frames} * kSv7FrameSamples;
  const std::uint32_t lastFrame = *gapless >> 20 & 0x7FF;
  if ((*gapless >> 31) && lastFrame != 0 && lastFrame <= kSv7FrameSamples)
    samples = std::uint64_t{*frames - 1} * kSv7FrameSamples + lastFrame;
  setDuration(out, samples, rate, true);
}

}  // namespace

Result<AudioProperties> mpcProperties(const ByteSource& source) {
  AudioProperties out;
  out.codec = "Musepack";
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = window(source, span->begin, kHeaderWindow);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView v(*bytes);
  if (v.startsWith(0, "MPCK")) {
    out.codec = "Musepack SV8";
    std::size_t at = 4;
    for (int i = 0; i < kMaxPackets && v.has(at, 3); ++i) {
      std::size_t sizeAt = at + 2;
      auto size = varint(v, sizeAt);
      if (!size || *size < sizeAt - at) break;
      if (v.startsWith(at, "SH")) {
        readStreamHeader(v, sizeAt, out);
        break;
      }
      at += *size;
    }
  } else if (v.startsWith(0, "MP+") && v.u8(3) && (*v.u8(3) & 0x0F) == 7) {
    out.codec = "Musepack SV7";
    readSv7Header(v, out);
  }
  setBitrateFromBytes(out, span->size());
  return out;
}

}  // namespace tw::props
