// WavPack: the first block's 32-byte header ("wvpk", sizes, the stream's
// total sample count, flags with the bytes per sample, mono, hybrid and
// float bits and the sample-rate index) and its metadata sub-blocks for a
// rate outside the table and for more than two channels.

#include <algorithm>
#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::size_t kBlockHeader = 32;
constexpr std::array<std::uint32_t, 15> kRates = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                                  32000, 44100, 48000, 64000, 88200, 96000, 192000};
constexpr std::uint32_t kMono = 0x4, kHybrid = 0x8, kFloat = 0x80, kDsd = 0x80000000u;
constexpr std::uint8_t kIdChannelInfo = 0x0D, kIdSampleRate = 0x27;
constexpr std::uint8_t kIdLarge = 0x80, kIdOddSize = 0x40, kIdMask = 0x3F;

}  // namespace

Result<AudioProperties> wavpackProperties(const ByteSource& source) {
  AudioProperties out;
  out.codec = "WavPack";
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = audioWindow(source, *span);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView v(*bytes);
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i + kBlockHeader <= v.size(); ++i) {
    if (v.startsWith(i, "wvpk")) {
      first = i;
      break;
    }
  }
  if (!first) return out;
  ByteView block = v.from(*first);
  const std::uint32_t blockSize = *block.u32le(4) + 8;
  const std::uint32_t total = *block.u32le(12);
  const std::uint32_t flags = *block.u32le(24);
  out.lossless = !(flags & kHybrid);
  out.bitsPerSample = (flags & kFloat) ? 32 : ((flags & 0x3) + 1) * 8;
  if (flags & kDsd) out.bitsPerSample = 1;
  std::optional<std::uint32_t> rate;
  const std::uint32_t rateIndex = (flags >> 23) & 0x0F;
  if (rateIndex < kRates.size()) rate = kRates[rateIndex];
  out.numberOfChannels = (flags & kMono) ? 1 : 2;

  // Metadata sub-blocks: an id byte, a size in 16-bit words (three bytes
  // with the large flag), the data, padded to even length.
  ByteView body =
      block.sub(kBlockHeader, std::min<std::size_t>(blockSize, block.size()) - kBlockHeader).value_or(ByteView());
  for (std::size_t at = 0; at + 2 <= body.size();) {
    const std::uint8_t id = *body.u8(at);
    std::size_t size = *body.u8(at + 1);
    std::size_t head = 2;
    if (id & kIdLarge) {
      auto high = body.u16le(at + 2);
      if (!high) break;
      size |= std::size_t{*high} << 8;
      head = 4;
    }
    size *= 2;
    const std::size_t data = at + head;
    const std::size_t length = (id & kIdOddSize) && size > 0 ? size - 1 : size;
    if ((id & kIdMask) == kIdChannelInfo && length >= 1) {
      if (auto n = body.u8(data); n && *n != 0) out.numberOfChannels = *n;
    }
    if ((id & kIdMask) == kIdSampleRate && length >= 3) {
      if (auto r = body.u24be(data)) rate = (*r & 0xFF) << 16 | (*r & 0xFF00) | (*r >> 16);
    }
    at = data + size;
  }
  if (rate && *rate != 0) out.sampleRate = *rate;
  // All ones: the encoder did not know the length.
  if (total != 0xFFFFFFFF && rate && *rate != 0) setDuration(out, total, *rate, true);
  setBitrateFromBytes(out, span->size() - *first);
  return out;
}

}  // namespace tw::props
