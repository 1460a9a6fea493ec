// MPEG audio (ISO 11172-3, 13818-3, MPEG 2.5): the first frame's header, and
// the frame count of a Xing/Info or VBRI header inside that frame when the
// encoder wrote one. Without a count the duration is the audio bytes over
// the first frame's bitrate, an estimate.

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/detect/frame_sync.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

constexpr std::uint8_t kVersion2 = 2, kVersion1 = 3;  // 0 is MPEG 2.5
constexpr std::uint8_t kLayer3 = 1, kLayer2 = 2, kLayer1 = 3;

/// Xing/Info flags: which optional fields follow.
constexpr std::uint32_t kXingFrames = 0x1, kXingBytes = 0x2;
/// VBRI sits 32 bytes after the 4-byte header, whatever the mode.
constexpr std::size_t kVbriOffset = 4 + 32;

struct MpegFrame {
  std::uint8_t version = 0;
  std::uint8_t layer = 0;
  std::uint32_t bitrate = 0;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t samplesPerFrame = 0;
  std::uint32_t length = 0;
  bool mono = false;
};

/// The fields of a header parseMpegHeader accepted (bitrate and rate from
/// its tables, in frame_sync.cpp).
MpegFrame decode(ByteSpan h, const FrameHeader& header) {
  MpegFrame f;
  f.version = (h[1] >> 3) & 0x03;
  f.layer = (h[1] >> 1) & 0x03;
  f.bitrate = header.bitrate;
  f.rate = header.sampleRate;
  f.mono = (h[3] >> 6) == 3;
  f.channels = f.mono ? 1 : 2;
  f.samplesPerFrame = f.layer == kLayer1 ? 384 : (f.layer == kLayer3 && f.version != kVersion1) ? 576 : 1152;
  f.length = header.frameLength;
  return f;
}

/// Offset of the first frame header in `bytes` whose frame is followed by
/// another header of the same stream, by the end of the audio, or by the
/// end of the window.
std::optional<std::pair<std::size_t, FrameHeader>> firstFrame(ByteView bytes, bool windowIsAll) {
  for (std::size_t i = 0; i + kMpegHeaderBytes <= bytes.size(); ++i) {
    if (!isFrameSync(bytes.span()[i], bytes.u8(i + 1).value_or(0))) continue;
    auto header = parseMpegHeader(bytes.span().subspan(i));
    if (!header) continue;
    const std::size_t next = i + header->frameLength;
    if (next + kMpegHeaderBytes > bytes.size()) {
      if (!windowIsAll || next >= bytes.size()) return std::pair{i, *header};
      continue;
    }
    auto following = parseMpegHeader(bytes.span().subspan(next));
    if (following && header->sameStream(*following)) return std::pair{i, *header};
  }
  return std::nullopt;
}

std::string codecName(const MpegFrame& f) {
  const char* version = f.version == kVersion1 ? "MPEG 1" : f.version == kVersion2 ? "MPEG 2" : "MPEG 2.5";
  const char* layer = f.layer == kLayer1 ? " Layer 1" : f.layer == kLayer2 ? " Layer 2" : " Layer 3";
  return std::string(version) + layer;
}

struct FrameCount {
  std::uint32_t frames = 0;
  std::optional<std::uint32_t> bytes;
  bool vbr = false;  // Xing (not Info) or VBRI
};

/// The Xing/Info or VBRI header inside the first frame, if any.
std::optional<FrameCount> frameCount(ByteView frame, const MpegFrame& f) {
  if (f.layer == kLayer3) {
    std::size_t sideInfo = f.version == kVersion1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const std::size_t at = 4 + sideInfo;
    if (frame.startsWith(at, "Xing") || frame.startsWith(at, "Info")) {
      auto flags = frame.u32be(at + 4);
      if (!flags || !(*flags & kXingFrames)) return std::nullopt;
      auto frames = frame.u32be(at + 8);
      if (!frames || *frames == 0) return std::nullopt;
      FrameCount count{*frames, std::nullopt, frame.startsWith(at, "Xing")};
      if (*flags & kXingBytes) count.bytes = frame.u32be(at + 12);
      return count;
    }
  }
  if (frame.startsWith(kVbriOffset, "VBRI")) {
    // VBRI: version, delay, quality (16 bits each), then bytes and frames.
    auto bytes = frame.u32be(kVbriOffset + 10);
    auto frames = frame.u32be(kVbriOffset + 14);
    if (!frames || *frames == 0) return std::nullopt;
    return FrameCount{*frames, bytes, true};
  }
  return std::nullopt;
}

}  // namespace

Result<AudioProperties> mpegProperties(const ByteSource& source) {
  AudioProperties out;
  auto span = edgeTagAudioSpan(source);
  if (!span) return std::unexpected(span.error());
  auto bytes = audioWindow(source, *span);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView view(*bytes);
  auto found = firstFrame(view, bytes->size() == span->size());
  if (!found) return out;
  const auto [at, header] = *found;
  const MpegFrame f = decode(view.span().subspan(at), header);
  out.codec = codecName(f);
  out.sampleRate = f.rate;
  out.numberOfChannels = f.channels;

  const std::uint64_t audioBytes = span->size() - at;
  auto count = frameCount(view.from(at), f);
  if (count) {
    setDuration(out, std::uint64_t{count->frames} * f.samplesPerFrame, f.rate, true);
    if (!count->vbr) {
      setBitrate(out, f.bitrate);
    } else if (count->bytes && *count->bytes > 0 && *count->bytes <= audioBytes) {
      setBitrateFromBytes(out, *count->bytes);
    } else {
      setBitrateFromBytes(out, audioBytes);
    }
    return out;
  }
  // No frame count: every frame taken to be as the first.
  setBitrate(out, f.bitrate);
  setDurationSeconds(out, static_cast<double>(audioBytes) * 8 / f.bitrate, false);
  return out;
}

}  // namespace tw::props
