// TrueAudio: "TTA1" and a fixed header (format, channels, bits per sample,
// rate, samples per channel, CRC), little-endian, behind a leading ID3v2 tag.

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint64_t kHeaderBytes = 22;

}  // namespace

Result<AudioProperties> trueAudioProperties(const ByteSource& source) {
  AudioProperties out;
  out.codec = "TrueAudio";
  out.lossless = true;
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = window(source, span->begin, kHeaderBytes);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView v(*bytes);
  if (!v.startsWith(0, "TTA1") || v.size() < kHeaderBytes) return out;
  const std::uint16_t channels = *v.u16le(6);
  const std::uint16_t bits = *v.u16le(8);
  const std::uint32_t rate = *v.u32le(10);
  const std::uint32_t samples = *v.u32le(14);
  if (channels != 0) out.numberOfChannels = channels;
  if (bits != 0) out.bitsPerSample = bits;
  if (rate != 0) out.sampleRate = rate;
  if (samples != 0) setDuration(out, samples, rate, true);
  setBitrateFromBytes(out, span->size());
  return out;
}

}  // namespace tw::props
