// Matroska and WebM (RFC 9559): the Info element's Duration in units of its
// TimestampScale (nanoseconds a unit, 1000000 unless stated), and the first
// audio TrackEntry (TrackType 2) with its CodecID and its Audio element's
// SamplingFrequency, Channels and BitDepth (Opus always at 48 kHz, what its
// decoder gives). The bitrate is the Clusters' bytes over the duration
// (through the SeekHead: the bytes from the first Cluster to the first
// element behind the Clusters).

#include <array>
#include <cmath>
#include <string_view>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/containers/matroska/matroska_layout.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

namespace id = ebml::id;

struct Codec {
  std::string_view prefix;
  std::string_view name;
  bool lossless;
};

/// Codec IDs by prefix ("A_AAC/MPEG4/LC" is AAC), as RFC 9559's codec list names them.
constexpr std::array kCodecs{
    Codec{"A_VORBIS", "Vorbis", false},
    Codec{"A_OPUS", "Opus", false},
    Codec{"A_FLAC", "FLAC", true},
    Codec{"A_AAC", "AAC", false},
    Codec{"A_MPEG/L3", "MPEG 1 Layer 3", false},
    Codec{"A_MPEG/L2", "MPEG 1 Layer 2", false},
    Codec{"A_PCM", "PCM", true},
    Codec{"A_ALAC", "ALAC", true},
    Codec{"A_AC3", "AC-3", false},
    Codec{"A_EAC3", "E-AC-3", false},
    Codec{"A_DTS", "DTS", false},
    Codec{"A_WAVPACK4", "WavPack", true},
    Codec{"A_TTA1", "TrueAudio", true},
};

/// Errors other than input/output ones leave the fields absent.
bool isIo(const Error& e) { return e.kind == ErrorKind::Io; }

Result<std::optional<Bytes>> dataOf(const ByteSource& source, const mkv::TopElement* element) {
  if (!element) return std::optional<Bytes>{};
  auto data = mkv::readElementData(source, *element);
  if (!data) {
    if (isIo(data.error())) return std::unexpected(data.error());
    return std::optional<Bytes>{};
  }
  return std::optional<Bytes>{std::move(*data)};
}

void readInfo(ByteView info, AudioProperties& out) {
  auto fields = ebml::children(info);
  if (!fields) return;
  double scale = 1000000;
  std::optional<double> duration;
  for (const ebml::Element& f : *fields) {
    if (f.header.id == id::kTimestampScale)
      if (auto v = ebml::unsignedValue(f.data); v && *v != 0) scale = static_cast<double>(*v);
    if (f.header.id == id::kDuration) duration = ebml::floatValue(f.data);
  }
  if (duration && std::isfinite(*duration) && *duration > 0) setDurationSeconds(out, *duration * scale / 1e9, true);
}

void readAudioTrack(ByteView tracks, AudioProperties& out) {
  auto entries = ebml::children(tracks);
  if (!entries) return;
  for (const ebml::Element& entry : *entries) {
    if (entry.header.id != id::kTrackEntry) continue;
    auto fields = ebml::children(entry.data);
    if (!fields) continue;
    std::optional<std::uint64_t> type;
    std::string codec;
    std::optional<ByteView> audio;
    for (const ebml::Element& f : *fields) {
      if (f.header.id == id::kTrackType) type = ebml::unsignedValue(f.data);
      if (f.header.id == id::kCodecId) codec = ebml::stringValue(f.data);
      if (f.header.id == id::kAudio) audio = f.data;
    }
    if (type != 2) continue;
    for (const Codec& c : kCodecs)
      if (codec.starts_with(c.prefix)) {
        out.codec = c.name;
        out.lossless = c.lossless;
        break;
      }
    if (!audio) return;
    auto settings = ebml::children(*audio);
    if (!settings) return;
    // The sampling frequency defaults to 8000 Hz; the output one, where given, is what a decoder gives.
    double rate = 8000, outputRate = 0;
    for (const ebml::Element& s : *settings) {
      if (s.header.id == id::kSamplingFrequency) rate = ebml::floatValue(s.data).value_or(0);
      if (s.header.id == id::kOutputSamplingFrequency) outputRate = ebml::floatValue(s.data).value_or(0);
      if (s.header.id == id::kChannels)
        if (auto v = ebml::unsignedValue(s.data); v && *v > 0 && *v <= 0xFFFFFFFF) out.numberOfChannels = *v;
      if (s.header.id == id::kBitDepth)
        if (auto v = ebml::unsignedValue(s.data); v && *v > 0 && *v <= 0xFFFFFFFF) out.bitsPerSample = *v;
    }
    if (!out.numberOfChannels) out.numberOfChannels = 1;
    // An Opus decoder gives 48 kHz whatever rate the stream states (ffmpeg writes the input's).
    const double chosen = out.codec == "Opus" ? 48000 : outputRate > 0 ? outputRate : rate;
    if (std::isfinite(chosen) && chosen >= 1 && chosen <= 0xFFFFFFFF)
      out.sampleRate = static_cast<std::uint32_t>(std::lround(chosen));
    return;
  }
}

}  // namespace

Result<AudioProperties> matroskaProperties(const ByteSource& source) {
  AudioProperties out;
  auto docType = ebml::docType(source);
  if (!docType) return std::unexpected(docType.error());
  out.container = *docType == "webm" ? "WebM" : "Matroska";
  auto layout = mkv::readSegmentIndex(source);
  if (!layout) {
    if (isIo(layout.error())) return std::unexpected(layout.error());
    return out;
  }
  auto info = dataOf(source, layout->first(id::kInfo));
  if (!info) return std::unexpected(info.error());
  if (*info) readInfo(ByteView(**info), out);
  auto tracks = dataOf(source, layout->first(id::kTracks));
  if (!tracks) return std::unexpected(tracks.error());
  if (*tracks) readAudioTrack(ByteView(**tracks), out);
  setBitrateFromBytes(out, layout->clusterBytes);
  return out;
}

}  // namespace tw::props
