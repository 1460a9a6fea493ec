#include "metadata/detect/frame_sync.h"

#include <algorithm>
#include <array>

namespace tw {

namespace {

// MPEG header fields, by their values in the header.
constexpr std::uint8_t kVersion25 = 0, kVersionReserved = 1, kVersion2 = 2, kVersion1 = 3;
constexpr std::uint8_t kLayerReserved = 0, kLayer3 = 1, kLayer2 = 2, kLayer1 = 3;

// Bitrates in kbit/s by bitrate index 1 to 14 (index 0 is free format, 15 is
// not allowed), for MPEG-1 layers I, II, III and MPEG-2/2.5 layer I, II and III.
constexpr std::array<std::array<std::uint16_t, 14>, 5> kBitrates = {{
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
}};

// Sampling rates in Hz by sampling index 0 to 2, for MPEG-1, 2 and 2.5.
constexpr std::array<std::uint32_t, 3> kRatesV1 = {44100, 48000, 32000};
constexpr std::array<std::uint32_t, 3> kRatesV2 = {22050, 24000, 16000};
constexpr std::array<std::uint32_t, 3> kRatesV25 = {11025, 12000, 8000};

// The ADTS sampling-frequency indices 13 to 15 are reserved or escape values.
constexpr std::uint8_t kAdtsSamplingIndices = 13;

/// The sampling rates of a version that is not the reserved one.
const std::array<std::uint32_t, 3>& ratesOf(std::uint8_t version) {
  switch (version) {
    case kVersion1:
      return kRatesV1;
    case kVersion2:
      return kRatesV2;
    case kVersion25:
    default:
      return kRatesV25;
  }
}

std::size_t bitrateRow(std::uint8_t version, std::uint8_t layer) {
  if (version == kVersion1) return layer == kLayer1 ? 0 : layer == kLayer2 ? 1 : 2;
  return layer == kLayer1 ? 3 : 4;
}

/// Reads the bytes at `offset` into `out`, fewer at the end of the source;
/// returns how many were read.
Result<std::size_t> readClamped(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= source.size()) return std::size_t{0};
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), source.size() - offset));
  if (auto s = source.readInto(offset, out.first(n)); !s) return std::unexpected(s.error());
  return n;
}

}  // namespace

std::optional<FrameHeader> parseMpegHeader(ByteSpan bytes) {
  if (bytes.size() < kMpegHeaderBytes || !isFrameSync(bytes[0], bytes[1])) return std::nullopt;
  const std::uint8_t version = (bytes[1] >> 3) & 0x03;
  const std::uint8_t layer = (bytes[1] >> 1) & 0x03;
  const std::uint8_t bitrateIndex = bytes[2] >> 4;
  const std::uint8_t rateIndex = (bytes[2] >> 2) & 0x03;
  const bool padding = (bytes[2] >> 1) & 0x01;
  if (version == kVersionReserved || layer == kLayerReserved) return std::nullopt;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;

  const std::uint32_t bitrate = std::uint32_t{kBitrates[bitrateRow(version, layer)][bitrateIndex - 1]} * 1000;
  const std::uint32_t rate = ratesOf(version)[rateIndex];

  // Layer I counts in four-byte slots of 384 samples; layer II has 1152
  // samples a frame, layer III 1152 in MPEG-1 and 576 in MPEG-2 and 2.5.
  std::uint32_t length = 0;
  if (layer == kLayer1) {
    length = (12 * bitrate / rate + (padding ? 1 : 0)) * 4;
  } else {
    const std::uint32_t samples = layer == kLayer3 && version != kVersion1 ? 576 : 1152;
    length = samples / 8 * bitrate / rate + (padding ? 1 : 0);
  }
  const auto fields = static_cast<std::uint8_t>(version << 4 | layer << 2 | rateIndex);
  return FrameHeader{AudioFileType::Mpeg, length, fields, bitrate, rate};
}

std::optional<FrameHeader> parseAdtsHeader(ByteSpan bytes) {
  if (bytes.size() < kAdtsHeaderBytes || bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return std::nullopt;
  const bool hasCrc = (bytes[1] & 0x01) == 0;
  const std::uint8_t samplingIndex = (bytes[2] >> 2) & 0x0F;
  const std::uint32_t length = std::uint32_t{bytes[3] & 0x03u} << 11 | std::uint32_t{bytes[4]} << 3 | bytes[5] >> 5;
  if (samplingIndex >= kAdtsSamplingIndices) return std::nullopt;
  if (length < kAdtsHeaderBytes + (hasCrc ? 2u : 0u)) return std::nullopt;
  return FrameHeader{AudioFileType::Aac, length, samplingIndex, 0, 0};
}

std::optional<FrameHeader> parseFrameHeader(ByteSpan bytes) {
  if (bytes.size() < 2 || !isFrameSync(bytes[0], bytes[1])) return std::nullopt;
  return frameSyncType(bytes[1]) == AudioFileType::Aac ? parseAdtsHeader(bytes) : parseMpegHeader(bytes);
}

Result<std::optional<FrameHeader>> confirmedFrameAt(const ByteSource& source, std::uint64_t offset) {
  std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
  auto got = readClamped(source, offset, bytes);
  if (!got) return std::unexpected(got.error());
  const auto header = parseFrameHeader(ByteSpan(bytes).first(*got));
  if (!header) return std::nullopt;

  const std::uint64_t next = offset + header->frameLength;
  if (next == source.size()) return header;
  got = readClamped(source, next, bytes);
  if (!got) return std::unexpected(got.error());
  const auto following = parseFrameHeader(ByteSpan(bytes).first(*got));
  if (!following || !header->sameStream(*following)) return std::nullopt;
  return header;
}

Result<std::optional<AudioFileType>> searchFrameSyncIn(const ByteSource& source, std::uint64_t start, ByteSpan window) {
  window = window.first(std::min(window.size(), kFrameSyncWindow));
  for (std::size_t i = 0; i + 1 < window.size(); ++i) {
    if (!isFrameSync(window[i], window[i + 1])) continue;
    auto frame = confirmedFrameAt(source, start + i);
    if (!frame) return std::unexpected(frame.error());
    if (*frame) return (*frame)->type;
  }
  return std::nullopt;
}

Result<std::optional<AudioFileType>> searchFrameSync(const ByteSource& source, std::uint64_t start) {
  std::array<std::uint8_t, kFrameSyncWindow> window{};
  auto got = readClamped(source, start, window);
  if (!got) return std::unexpected(got.error());
  return searchFrameSyncIn(source, start, ByteSpan(window).first(*got));
}

}  // namespace tw
