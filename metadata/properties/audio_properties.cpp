/*
 * Picks the property reader that matches an already known file type and completes its result with
 * a container name. The type is taken as given, so a wrong one sends the source to the wrong
 * reader. A reader's error goes back to the caller unchanged, while a result with few or no fields
 * filled counts as success and still gets its container name. Nothing is kept between calls.
 */
#include "metadata/properties/audio_properties.h"

#include "metadata/properties/properties_common.h"

namespace tw {

namespace {

std::string containerName(AudioFileType type) {
  switch (type) {
    case AudioFileType::Mpeg:
      return "MPEG";
    case AudioFileType::Aac:
      return "ADTS";
    case AudioFileType::Flac:
      return "FLAC";
    case AudioFileType::Opus:
    case AudioFileType::Vorbis:
    case AudioFileType::Speex:
      return "Ogg";
    case AudioFileType::Mp4:
      return "MPEG-4";
    case AudioFileType::Wav:
      return "WAVE";
    case AudioFileType::Aiff:
      return "AIFF";
    case AudioFileType::Ape:
      return "Monkey's Audio";
    case AudioFileType::Mpc:
      return "Musepack";
    case AudioFileType::WavPack:
      return "WavPack";
    case AudioFileType::TrueAudio:
      return "TrueAudio";
    case AudioFileType::Dsf:
      return "DSF";
    case AudioFileType::Dsdiff:
      return "DSDIFF";
    case AudioFileType::Asf:
      return "ASF";
    case AudioFileType::Matroska:
      return "Matroska";
  }
  // Reached only by a value outside the cases above; the switch has no default, so compilers that
  // check enum switches can report a type left out. A new type needs a case here and in read().
  return {};
}

Result<AudioProperties> read(const ByteSource& source, AudioFileType type) {
  switch (type) {
    case AudioFileType::Mpeg:
      return props::mpegProperties(source);
    case AudioFileType::Aac:
      return props::adtsProperties(source);
    case AudioFileType::Flac:
      return props::flacProperties(source);
    case AudioFileType::Opus:
    case AudioFileType::Vorbis:
    case AudioFileType::Speex:
      return props::oggProperties(source, type);
    case AudioFileType::Mp4:
      return props::mp4Properties(source);
    case AudioFileType::Wav:
      return props::wavProperties(source);
    case AudioFileType::Aiff:
      return props::aiffProperties(source);
    case AudioFileType::Ape:
      return props::apeProperties(source);
    case AudioFileType::Mpc:
      return props::mpcProperties(source);
    case AudioFileType::WavPack:
      return props::wavpackProperties(source);
    case AudioFileType::TrueAudio:
      return props::trueAudioProperties(source);
    case AudioFileType::Dsf:
      return props::dsfProperties(source);
    case AudioFileType::Dsdiff:
      return props::dsdiffProperties(source);
    case AudioFileType::Asf:
      return props::asfProperties(source);
    case AudioFileType::Matroska:
      return props::matroskaProperties(source);
  }
  // A value without a case succeeds with empty properties instead of failing.
  return AudioProperties{};
}

}  // namespace

// For a DSF source whose "fmt " chunk is missing, the reader returns empty properties, and the
// result is container "DSF" with no codec, rate or duration.
Result<AudioProperties> readAudioProperties(const ByteSource& source, AudioFileType type) {
  auto out = read(source, type);
  if (!out) return out;
  // AIFF names its own form ("AIFF" or "AIFF-C"); the rest are fixed by type.
  if (out->container.empty()) out->container = containerName(type);
  return out;
}

}  // namespace tw
