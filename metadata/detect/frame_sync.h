#pragma once
// MPEG audio and ADTS frames both start with a frame sync: 0xFF followed by a
// byte whose top three bits are set. The second byte tells the two apart.
// Such a pair is common in any compressed data (a JPEG's markers, a gzip
// stream), so a pair counts as audio only when it starts a valid frame header
// and the frame that header describes is followed by the end of the data or
// by another header of the same stream.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// True when `b0 b1` is a frame sync (0xFF, then 0xE0 or more).
constexpr bool isFrameSync(std::uint8_t b0, std::uint8_t b1) { return b0 == 0xFF && b1 >= 0xE0; }

/// The type a frame sync's second byte names. ADTS has the MPEG-4/2 ID bit
/// (0x10) set and a layer field (0x06) of zero; every other sync is MPEG audio.
constexpr AudioFileType frameSyncType(std::uint8_t b1) {
  return (b1 & 0x16) == 0x10 ? AudioFileType::Aac : AudioFileType::Mpeg;
}

/// Bytes of an MPEG audio frame header.
inline constexpr std::size_t kMpegHeaderBytes = 4;
/// Bytes of an ADTS fixed and variable header, without the optional CRC.
inline constexpr std::size_t kAdtsHeaderBytes = 7;
/// The most header bytes either kind needs.
inline constexpr std::size_t kFrameHeaderBytes = kAdtsHeaderBytes;
/// Bytes searched for a frame sync, from the start or from the end of a
/// leading ID3v2 tag; both bytes of the pair must lie inside.
inline constexpr std::size_t kFrameSyncWindow = 1024;

/// A valid frame header of either kind.
struct FrameHeader {
  AudioFileType type = AudioFileType::Mpeg;  // Mpeg or Aac
  /// Bytes from the start of this header to the start of the next frame.
  std::uint32_t frameLength = 0;
  /// What every frame of one stream shares: for MPEG the version, layer and
  /// sampling-rate fields, for ADTS the sampling-frequency index.
  std::uint8_t streamFields = 0;
  /// MPEG only (0 for ADTS): the frame's bitrate in bit/s and sampling rate in Hz.
  std::uint32_t bitrate = 0;
  std::uint32_t sampleRate = 0;

  /// True when `next` can follow this header in the same stream.
  bool sameStream(const FrameHeader& next) const { return type == next.type && streamFields == next.streamFields; }
};

/// An MPEG audio header (ISO 11172-3, 13818-3 and MPEG 2.5): version and
/// layer not reserved, bitrate index neither 0 (free format, whose length no
/// header gives) nor 15, sampling index not 3. Needs kMpegHeaderBytes bytes.
std::optional<FrameHeader> parseMpegHeader(ByteSpan bytes);

/// An ADTS header (ISO 14496-3): a 12-bit sync, layer 0, sampling index below
/// 13, frame length at least the header's own size (9 bytes with a CRC).
/// Needs kAdtsHeaderBytes bytes.
std::optional<FrameHeader> parseAdtsHeader(ByteSpan bytes);

/// The header of the kind the sync's second byte names, or nullopt when the
/// bytes are no frame sync, too few, or no valid header of that kind.
std::optional<FrameHeader> parseFrameHeader(ByteSpan bytes);

/// The header of a frame starting at `offset`, when it is valid and the data
/// at `offset + frameLength` is either its end or another header of the same
/// stream; nullopt otherwise. Fails only when the source fails to read.
Result<std::optional<FrameHeader>> confirmedFrameAt(const ByteSource& source, std::uint64_t offset);

/// The type of the first confirmed frame whose sync pair lies within the
/// kFrameSyncWindow bytes from `start`; pairs that fail are passed over.
Result<std::optional<AudioFileType>> searchFrameSync(const ByteSource& source, std::uint64_t start);

/// The same search when the caller holds the window already: `window` is
/// the up to kFrameSyncWindow bytes of `source` at `start`.
Result<std::optional<AudioFileType>> searchFrameSyncIn(const ByteSource& source, std::uint64_t start, ByteSpan window);

}  // namespace tw
