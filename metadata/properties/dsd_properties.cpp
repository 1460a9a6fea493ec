// DSD in its two containers. DSF (1.01): a "DSD " chunk, then a "fmt "
// chunk with the channel count, the 1-bit sample rate, the bits per sample
// and the sample count per channel, little-endian with 64-bit sizes.
// DSDIFF (1.5): "FRM8" of form "DSD ", big-endian 64-bit chunk sizes; PROP
// of type "SND " holds FS (rate), CHNL (channels) and CMPR (compression),
// and the "DSD " sound chunk's bytes give the samples (8 a byte a channel).
// DST-compressed sound gives its length by a frame count at 75 frames a
// second ("FRTE" in the "DST " chunk).

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint64_t kDsfHeaderBytes = 28 + 52;
/// DSDIFF chunks walked before giving up, and PROP's bytes read at most.
constexpr int kMaxChunks = 256;
constexpr std::uint64_t kMaxPropBytes = 64 * 1024;

void setDsd(AudioProperties& out, std::uint32_t rate, std::uint32_t channels) {
  out.codec = "DSD";
  out.lossless = true;
  out.bitsPerSample = 1;
  if (rate != 0) out.sampleRate = rate;
  if (channels != 0) out.numberOfChannels = channels;
  if (rate != 0 && channels != 0) setBitrate(out, std::uint64_t{rate} * channels);
}

}  // namespace

Result<AudioProperties> dsfProperties(const ByteSource& source) {
  AudioProperties out;
  auto bytes = window(source, 0, kDsfHeaderBytes);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView v(*bytes);
  if (!v.startsWith(0, "DSD ") || !v.startsWith(28, "fmt ") || v.size() < kDsfHeaderBytes) return out;
  const std::uint32_t formatId = *v.u32le(44);
  const std::uint32_t channels = *v.u32le(52);
  const std::uint32_t rate = *v.u32le(56);
  const std::uint64_t samples = *v.u64le(64);
  if (formatId != 0) return out;  // 0 is raw DSD, the only one defined
  setDsd(out, rate, channels);
  if (samples != 0) setDuration(out, samples, rate, true);
  return out;
}

Result<AudioProperties> dsdiffProperties(const ByteSource& source) {
  AudioProperties out;
  auto head = window(source, 0, 16);
  if (!head) return std::unexpected(head.error());
  if (!ByteView(*head).startsWith(0, "FRM8") || !ByteView(*head).startsWith(12, "DSD ")) return out;
  std::uint32_t rate = 0, channels = 0;
  bool dst = false;
  std::optional<std::uint64_t> soundBytes;
  std::optional<std::uint32_t> dstFrames;
  std::uint64_t at = 16;
  for (int i = 0; i < kMaxChunks && at + 12 <= source.size(); ++i) {
    auto header = source.read(at, 12);
    if (!header) return std::unexpected(header.error());
    ByteView h(*header);
    const std::uint64_t size = *h.u64be(4);
    const std::uint64_t data = at + 12;
    const std::uint64_t available = source.size() - data;
    if (h.startsWith(0, "PROP")) {
      auto prop = window(source, data, std::min({size, available, kMaxPropBytes}));
      if (!prop) return std::unexpected(prop.error());
      ByteView p(*prop);
      if (!p.startsWith(0, "SND ")) break;
      for (std::size_t c = 4; c + 12 <= p.size();) {
        const std::uint64_t length = *p.u64be(c + 4);
        const std::size_t body = c + 12;
        if (p.startsWith(c, "FS  ")) rate = p.u32be(body).value_or(0);
        if (p.startsWith(c, "CHNL")) channels = p.u16be(body).value_or(0);
        if (p.startsWith(c, "CMPR")) dst = p.startsWith(body, "DST ");
        if (length > p.size()) break;
        c = body + static_cast<std::size_t>(length + (length & 1));
      }
    } else if (h.startsWith(0, "DSD ")) {
      soundBytes = std::min(size, available);
    } else if (h.startsWith(0, "DST ")) {
      auto frte = window(source, data, 18);
      if (!frte) return std::unexpected(frte.error());
      if (ByteView(*frte).startsWith(0, "FRTE")) dstFrames = ByteView(*frte).u32be(12);
    }
    if (size > source.size() - data) break;
    at = data + size + (size & 1);
  }
  setDsd(out, rate, channels);
  if (dst) out.codec = "DST";
  if (!dst && soundBytes && channels != 0) setDuration(out, *soundBytes * 8 / channels, rate, true);
  if (dst && dstFrames) setDurationSeconds(out, *dstFrames / 75.0, true);
  return out;
}

}  // namespace tw::props
