// ADTS (ISO 14496-3): AAC frames each with a 7- or 9-byte header. No header
// gives the frame count, so the frames are walked through the window at the
// first frame; a stream that ends inside it is counted exactly, a longer one
// is estimated from the frames the window holds.

#include <algorithm>
#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/detect/frame_sync.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::array<std::uint32_t, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::array<const char*, 4> kProfiles = {"AAC Main", "AAC LC", "AAC SSR", "AAC LTP"};
/// Channel configurations 1 to 7; 7 is 7.1, eight channels.
constexpr std::array<std::uint32_t, 8> kChannels = {0, 1, 2, 3, 4, 5, 6, 8};

struct AdtsFrame {
  std::uint32_t length = 0;
  std::uint32_t samples = 0;  // 1024 per raw data block
};

std::optional<AdtsFrame> adtsFrame(ByteView bytes, std::size_t at) {
  auto header = parseAdtsHeader(bytes.span().subspan(at));
  if (!header) return std::nullopt;
  const std::uint32_t blocks = (*bytes.u8(at + 6) & 0x03) + 1u;
  return AdtsFrame{header->frameLength, blocks * 1024};
}

}  // namespace

Result<AudioProperties> adtsProperties(const ByteSource& source) {
  AudioProperties out;
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = audioWindow(source, *span);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView view(*bytes);

  // The first header followed by another of the same stream (or the end).
  std::optional<std::size_t> first;
  std::optional<FrameHeader> firstHeader;
  for (std::size_t i = 0; i + kAdtsHeaderBytes <= view.size() && !first; ++i) {
    auto header = parseAdtsHeader(view.span().subspan(i));
    if (!header) continue;
    const std::size_t next = i + header->frameLength;
    auto following = next + kAdtsHeaderBytes <= view.size() ? parseAdtsHeader(view.span().subspan(next))
                                                            : std::optional<FrameHeader>();
    if ((following && header->sameStream(*following)) || next + kAdtsHeaderBytes > view.size()) {
      first = i;
      firstHeader = header;
    }
  }
  if (!first) return out;
  const std::uint8_t b2 = *view.u8(*first + 2), b3 = *view.u8(*first + 3);
  out.codec = kProfiles[b2 >> 6];
  const std::uint8_t rateIndex = (b2 >> 2) & 0x0F;
  const std::uint32_t rate = kRates[rateIndex];  // below 13: the header parsed
  out.sampleRate = rate;
  const std::uint8_t channelConfig = static_cast<std::uint8_t>((b2 & 0x01) << 2 | b3 >> 6);
  // Configuration 0 leaves the layout to a program config element in the stream.
  if (channelConfig != 0) out.numberOfChannels = kChannels[channelConfig];

  // Walk the window: frames of the same stream, one after another.
  std::uint64_t frames = 0, samples = 0;
  std::size_t at = *first;
  while (at + kAdtsHeaderBytes <= view.size()) {
    auto frame = adtsFrame(view, at);
    if (!frame) break;
    if (auto header = parseAdtsHeader(view.span().subspan(at)); !header || !firstHeader->sameStream(*header)) break;
    ++frames;
    samples += frame->samples;
    at += frame->length;
  }
  const std::uint64_t audioBytes = span->size() - *first;
  const std::uint64_t walked = at - *first;
  if (frames == 0 || walked == 0) return out;
  // The walk reached the stream's end when it stopped within a header of it.
  const bool reachedEnd = bytes->size() == span->size() && at + kAdtsHeaderBytes > view.size();
  if (reachedEnd) {
    setDuration(out, samples, rate, true);
  } else {
    const double estimate =
        static_cast<double>(samples) * static_cast<double>(audioBytes) / static_cast<double>(walked);
    setDurationSeconds(out, estimate / rate, false);
  }
  setBitrateFromBytes(out, audioBytes);
  return out;
}

}  // namespace tw::props
