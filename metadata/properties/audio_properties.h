#pragma once
// The audio stream's properties (duration, rate, channels, bitrate, codec),
// read from each container's own headers beside the tags.

#include <cstdint>
#include <optional>
#include <string>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// Named as music-metadata names them. A field the headers do not give, or
/// give in contradiction, is absent; a duration is never negative, infinite
/// or NaN.
struct AudioProperties {
  /// "MPEG", "ADTS", "FLAC", "Ogg", "MPEG-4", "WAVE", "AIFF", "AIFF-C",
  /// "Monkey's Audio", "Musepack", "WavPack", "TrueAudio", "DSF", "DSDIFF", "ASF".
  std::string container;
  /// "MPEG 1 Layer 3", "AAC LC", "FLAC", "Vorbis", "Opus", "PCM", ...; empty
  /// when unknown.
  std::string codec;
  bool lossless = false;
  /// Seconds.
  std::optional<double> duration;
  /// False when the duration is estimated (CBR MPEG or ADTS without a frame count).
  bool durationExact = false;
  /// Bits per second of the audio stream.
  std::optional<std::uint32_t> bitrate;
  /// Hz (Opus: 48000, the decoder's rate; DSD: the 1-bit rate).
  std::optional<std::uint32_t> sampleRate;
  /// What the decoder outputs.
  std::optional<std::uint32_t> numberOfChannels;
  /// Where the format states it.
  std::optional<std::uint32_t> bitsPerSample;
};

/// The properties of a source of a known type, reading no more than the tag
/// read does plus bounded windows. Fails only on an input/output error.
Result<AudioProperties> readAudioProperties(const ByteSource& source, AudioFileType type);

}  // namespace tw
