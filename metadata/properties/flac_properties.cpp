// FLAC: STREAMINFO gives the rate, channels, bits per sample and the total
// sample count; the bitrate counts the audio frames, from the end of the
// metadata blocks to the end of the stream, not the blocks themselves.

#include <algorithm>

#include "metadata/containers/flac/flac_blocks.h"
#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw::props {

namespace {

constexpr std::uint32_t kStreamInfoLength = 34;

}  // namespace

Result<AudioProperties> flacProperties(const ByteSource& source) {
  AudioProperties out;
  out.codec = "FLAC";
  out.lossless = true;
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto lead = leadingId3v2Length(source);
  if (!lead) return std::unexpected(lead.error());
  auto blocks = readFlacBlocks(source, *lead);
  if (!blocks || blocks->blocks.front().length < kStreamInfoLength) return out;
  auto info = source.readUpTo(blocks->blocks.front().bodyOffset(), kStreamInfoLength);
  if (!info) return std::unexpected(info.error());
  if (info->size() < kStreamInfoLength) return out;
  ByteView v(*info);
  // Bytes 10 to 17: 20 bits of rate, 3 of channels less one, 5 of bits per
  // sample less one, 36 of total samples.
  const std::uint64_t packed = *v.u64be(10);
  const auto rate = static_cast<std::uint32_t>(packed >> 44);
  const auto channels = static_cast<std::uint32_t>((packed >> 41) & 0x07) + 1;
  const auto bits = static_cast<std::uint32_t>((packed >> 36) & 0x1F) + 1;
  const std::uint64_t samples = packed & 0xFFFFFFFFFull;
  if (rate != 0) out.sampleRate = rate;
  out.numberOfChannels = channels;
  out.bitsPerSample = bits;
  // A total of 0 means the encoder did not know it.
  if (samples != 0) setDuration(out, samples, rate, true);
  const std::uint64_t audioStart = blocks->end();
  if (audioStart < span->end) setBitrateFromBytes(out, span->end - audioStart);
  return out;
}

}  // namespace tw::props
