#include "metadata/properties/audio_properties.h"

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
  }
  return {};
}

}  // namespace

Result<AudioProperties> readAudioProperties(const ByteSource&, AudioFileType type) {
  AudioProperties out;
  out.container = containerName(type);
  return out;
}

}  // namespace tw
