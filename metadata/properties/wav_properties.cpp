// WAVE: the "fmt " chunk (WAVEFORMATEX, or WAVE_FORMAT_EXTENSIBLE with the
// format code in the first two bytes of its sub-format GUID), the "fact"
// chunk's frame count for compressed formats, and the "data" chunk's size.

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint16_t kPcm = 0x0001, kFloat = 0x0003, kAlaw = 0x0006, kMulaw = 0x0007, kMp3 = 0x0055,
                        kExtensible = 0xFFFE;
constexpr std::uint32_t kFmtLength = 16;
constexpr std::uint32_t kExtensibleLength = 40;

std::string codecName(std::uint16_t format) {
  switch (format) {
    case kPcm:
      return "PCM";
    case kFloat:
      return "IEEE float";
    case kAlaw:
      return "A-law";
    case kMulaw:
      return "mu-law";
    case 0x0002:
      return "Microsoft ADPCM";
    case 0x0011:
      return "IMA ADPCM";
    case kMp3:
      return "MPEG 1 Layer 3";
    default:
      return {};
  }
}

}  // namespace

// A missing or short "fmt " chunk, or a failed chunk walk, returns the properties unfilled and no
// error; only a failed read of a chunk's bytes is an error.
Result<AudioProperties> wavProperties(const ByteSource& source) {
  AudioProperties out;
  auto chunks = walkContainerLenient(source, ChunkSizeOrder::LittleEndian);
  if (!chunks) return out;
  std::optional<Chunk> fmt, fact, data;
  for (const Chunk& chunk : *chunks) {
    // The first chunk of each kind counts; later ones with the same id are ignored.
    if (chunk.is("fmt ") && !fmt) fmt = chunk;
    if (chunk.is("fact") && !fact) fact = chunk;
    if (chunk.is("data") && !data) data = chunk;
  }
  if (!fmt || fmt->size < kFmtLength) return out;
  auto fmtBytes = source.readUpTo(
      fmt->dataOffset(),
      std::min({std::uint64_t{fmt->size}, std::uint64_t{kExtensibleLength}, fmt->end - fmt->dataOffset()}));
  if (!fmtBytes) return std::unexpected(fmtBytes.error());
  if (fmtBytes->size() < kFmtLength) return out;
  ByteView f(*fmtBytes);
  std::uint16_t format = *f.u16le(0);
  const std::uint16_t channels = *f.u16le(2);
  const std::uint32_t rate = *f.u32le(4);
  const std::uint32_t byteRate = *f.u32le(8);
  const std::uint16_t blockAlign = *f.u16le(12);
  std::uint16_t bits = *f.u16le(14);
  // The sub-format replaces the format code before the codec name and the linear test use it. The
  // valid bits count only when they fit the container size: 24 valid bits in 32-bit samples report
  // 24.
  if (format == kExtensible && f.size() >= kExtensibleLength) {
    if (auto valid = *f.u16le(18); valid != 0 && valid <= bits) bits = valid;
    format = *f.u16le(24);
  }
  out.codec = codecName(format);
  const bool linear = format == kPcm || format == kFloat;
  out.lossless = linear;
  if (rate != 0) out.sampleRate = rate;
  if (channels != 0) out.numberOfChannels = channels;
  // For the other formats the field does not describe a stored sample, so the bit depth stays
  // unset.
  if (bits != 0 && (linear || format == kAlaw || format == kMulaw)) out.bitsPerSample = bits;

  // The data chunk as far as the file holds it.
  std::optional<std::uint64_t> dataBytes;
  if (data) dataBytes = std::min<std::uint64_t>(data->size, data->end - data->dataOffset());
  std::optional<std::uint32_t> factFrames;
  if (fact && fact->size >= 4) {
    auto factBytes = source.readUpTo(fact->dataOffset(), std::min<std::uint64_t>(4, fact->end - fact->dataOffset()));
    if (!factBytes) return std::unexpected(factBytes.error());
    factFrames = ByteView(*factBytes).u32le(0);
  }
  if (linear && blockAlign != 0 && dataBytes) {
    // The block size is one frame across all channels: 176,400 bytes at 4 bytes a frame are 44,100
    // frames, one second at 44,100 Hz. The integer division drops a partial frame at the end.
    setDuration(out, *dataBytes / blockAlign, rate, true);
  } else if (!linear && factFrames && *factFrames != 0) {
    // A block of a compressed format can hold many frames, so the count comes from the "fact"
    // chunk instead.
    setDuration(out, *factFrames, rate, true);
  } else if (byteRate != 0 && dataBytes) {
    // Last resort, from the average byte rate; for compressed formats the result is marked as not
    // exact.
    setDurationSeconds(out, static_cast<double>(*dataBytes) / byteRate, linear);
  }
  // Linear samples: the block size says what a second holds, whatever the
  // byte rate field claims.
  if (linear && blockAlign != 0) {
    // Widened to 64 bits before multiplying, so a large product cannot wrap and setBitrate can
    // refuse it. 44,100 × 4 × 8 gives 1,411,200.
    setBitrate(out, std::uint64_t{rate} * blockAlign * 8);
  } else if (byteRate != 0) {
    setBitrate(out, std::uint64_t{byteRate} * 8);
  } else if (dataBytes) {
    // Has an effect only if a duration was set above, which here means from the frame count.
    setBitrateFromBytes(out, *dataBytes);
  }
  return out;
}

}  // namespace tw::props
