// Monkey's Audio: "MAC " and a version; from version 3.98 a descriptor
// (whose length says where the header starts) and a header with the frame
// counts, bit depth, channels and rate; before it a shorter header right
// behind the version, whose frames hold a number of blocks the version and
// compression level fix.

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

// Both header layouts have to fit in this window: the older one is read up to byte 32, the newer
// one takes 24 bytes from the descriptor's end, so a descriptor longer than 104 bytes yields no
// header.
constexpr std::uint64_t kHeaderWindow = 128;
constexpr std::uint16_t kDescriptorVersion = 3980;
constexpr std::uint16_t kFlag8Bit = 0x0001, kFlag24Bit = 0x0008;

struct ApeHeader {
  std::uint32_t blocksPerFrame = 0;
  std::uint32_t finalFrameBlocks = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t bits = 0;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
};

std::optional<ApeHeader> readHeader(ByteView v, std::uint16_t version) {
  ApeHeader h;
  if (version >= kDescriptorVersion) {
    auto descriptorBytes = v.u32le(8);
    if (!descriptorBytes) return std::nullopt;
    // The descriptor's length counts from the "MAC " mark, so it serves directly as an offset:
    // with 52, blocks per frame are read at 56 and the rate at 72.
    const std::size_t at = *descriptorBytes;
    auto blocks = v.u32le(at + 4), final = v.u32le(at + 8), frames = v.u32le(at + 12);
    auto bits = v.u16le(at + 16), channels = v.u16le(at + 18);
    auto rate = v.u32le(at + 20);
    if (!blocks || !final || !frames || !bits || !channels || !rate) return std::nullopt;
    h = {*blocks, *final, *frames, *bits, *channels, *rate};
    return h;
  }
  auto compression = v.u16le(6), flags = v.u16le(8), channels = v.u16le(10);
  auto rate = v.u32le(12), frames = v.u32le(24), final = v.u32le(28);  // all 32-bit
  if (!compression || !flags || !channels || !rate || !frames || !final) return std::nullopt;
  // Version 3950 gives 294912 blocks; version 3850 gives 73728 at compression level 4000 but 9216
  // at 2000.
  h.blocksPerFrame = version >= 3950                                                ? 73728 * 4
                     : version >= 3900 || (version >= 3800 && *compression == 4000) ? 73728
                                                                                    : 9216;
  h.finalFrameBlocks = *final;
  h.totalFrames = *frames;
  // The 8-bit flag wins if both are set; neither means 16 bits.
  h.bits = (*flags & kFlag8Bit) ? 8 : (*flags & kFlag24Bit) ? 24 : 16;
  h.channels = *channels;
  h.rate = *rate;
  return h;
}

}  // namespace

Result<AudioProperties> apeProperties(const ByteSource& source) {
  AudioProperties out;
  out.codec = "Monkey's Audio";
  out.lossless = true;
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = window(source, span->begin, kHeaderWindow);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView v(*bytes);
  // From here on, unrecognised or short data is no error: the caller still gets the codec name and
  // the lossless mark.
  if (!v.startsWith(0, "MAC ")) return out;
  auto version = v.u16le(4);
  if (!version) return out;
  auto h = readHeader(v, *version);
  if (!h) return out;
  if (h->rate != 0) out.sampleRate = h->rate;
  if (h->channels != 0) out.numberOfChannels = h->channels;
  if (h->bits != 0) out.bitsPerSample = h->bits;
  // A zero count would wrap in the subtraction, and a final frame larger than a full one
  // contradicts the header, so both leave the duration absent. Ten frames of 73728 with a final
  // 1000 make 9 * 73728 + 1000 = 664552 blocks.
  if (h->totalFrames != 0 && h->finalFrameBlocks <= h->blocksPerFrame) {
    const std::uint64_t blocks = std::uint64_t{h->totalFrames - 1} * h->blocksPerFrame + h->finalFrameBlocks;
    setDuration(out, blocks, h->rate, true);
  }
  // Comes after the duration, since bytes make a rate only together with a length of time.
  setBitrateFromBytes(out, span->size());
  return out;
}

}  // namespace tw::props
