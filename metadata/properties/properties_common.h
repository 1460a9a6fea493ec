#pragma once
// What every container's properties reader shares: the bounded windows it
// may read, where the audio lies between the edge tags, and the checked
// arithmetic that turns sample counts and byte counts into a duration and a
// bitrate that are never negative, infinite or NaN.

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/properties/audio_properties.h"

namespace tw::props {

/// Bytes read at the first audio frame, and at the end of the stream.
inline constexpr std::uint64_t kWindow = 64 * 1024;

/// The bytes of the audio stream: [begin, end).
struct AudioSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end > begin ? end - begin : 0; }
};

/// The audio between a leading ID3v2 tag and the trailing APEv2 tag, Lyrics3
/// v2 block and ID3v1 tag, as the tag readers find them. A trailing tag that
/// cannot be located leaves the end at the end of the file (less an ID3v1
/// tag).
Result<AudioSpan> edgeTagAudioSpan(const ByteSource& source);

/// Sets the duration of `samples` at `rate` (nothing when the rate is 0).
void setDuration(AudioProperties& out, std::uint64_t samples, std::uint32_t rate, bool exact);
/// Sets the duration in seconds when it is finite and not negative.
void setDurationSeconds(AudioProperties& out, double seconds, bool exact);
/// Sets the bitrate of `bytes` over the duration, rounded, when there is a
/// duration above zero and the figure fits.
void setBitrateFromBytes(AudioProperties& out, std::uint64_t bytes);
/// Sets the bitrate when it is above zero and fits 32 bits.
void setBitrate(AudioProperties& out, std::uint64_t bitsPerSecond);

/// The up to `n` bytes at `offset`, fewer at the end and none past it.
Result<Bytes> window(const ByteSource& source, std::uint64_t offset, std::uint64_t n = kWindow);
/// The first up to `n` bytes of the audio, never into the tags behind it.
Result<Bytes> audioWindow(const ByteSource& source, const AudioSpan& span, std::uint64_t n = kWindow);

// One reader per container; each fills what its headers give.
Result<AudioProperties> mpegProperties(const ByteSource& source);
Result<AudioProperties> adtsProperties(const ByteSource& source);
Result<AudioProperties> flacProperties(const ByteSource& source);
Result<AudioProperties> oggProperties(const ByteSource& source, AudioFileType type);
Result<AudioProperties> mp4Properties(const ByteSource& source);
Result<AudioProperties> wavProperties(const ByteSource& source);
Result<AudioProperties> aiffProperties(const ByteSource& source);
Result<AudioProperties> apeProperties(const ByteSource& source);
Result<AudioProperties> mpcProperties(const ByteSource& source);
Result<AudioProperties> wavpackProperties(const ByteSource& source);
Result<AudioProperties> trueAudioProperties(const ByteSource& source);
Result<AudioProperties> dsfProperties(const ByteSource& source);
Result<AudioProperties> dsdiffProperties(const ByteSource& source);
Result<AudioProperties> asfProperties(const ByteSource& source);
Result<AudioProperties> matroskaProperties(const ByteSource& source);

}  // namespace tw::props
