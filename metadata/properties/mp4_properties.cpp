// MP4 (ISO 14496-12 and -14): the first sound track of moov. The duration is
// the track's edit list where it has one (what a player presents, without
// the encoder's priming samples), else mdhd's duration over its time scale,
// else mvhd's; the sample entry in stsd names the codec, and for AAC the
// decoder configuration in esds gives the rate and the channels the decoder
// outputs and its average bitrate, for ALAC the magic cookie its rate,
// channels and bit depth. Without a stated bitrate the sample sizes in stsz
// over the duration give it. The atoms are walked header by header and only
// those named here are read, so the sample tables, which the tags never need,
// are not read a second time beside the tag reader's copy of moov.

#include <algorithm>
#include <array>

#include "metadata/core/byte_view.h"
#include "metadata/core/mp4_atoms.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

using mp4::AtomHeader;

/// The most bytes read of one of the small atoms (headers, sample entries).
constexpr std::uint64_t kMaxAtomPayload = 1u << 20;
/// Sample sizes summed from stsz at most; a longer table is left unread.
constexpr std::uint64_t kMaxSampleSizes = 1u << 24;

constexpr std::array<std::uint32_t, 13> kAacRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                     22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::array<std::uint32_t, 8> kAacChannels = {0, 1, 2, 3, 4, 5, 6, 8};

std::optional<AtomHeader> child(const ByteSource& source, const AtomHeader& parent, std::string_view name,
                                std::uint64_t skip = 0) {
  auto children = mp4::childAtoms(source, parent, skip);
  if (!children) return std::nullopt;
  return mp4::findAtom(*children, name);
}

/// A path of atoms below `from`.
std::optional<AtomHeader> path(const ByteSource& source, AtomHeader from,
                               std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    auto next = child(source, from, name);
    if (!next) return std::nullopt;
    from = *next;
  }
  return from;
}

/// The data of a small atom; none when it is larger than `limit` or cannot
/// be read.
Bytes payload(const ByteSource& source, const AtomHeader& atom, std::uint64_t limit = kMaxAtomPayload) {
  if (atom.dataSize() > limit) return {};
  auto bytes = source.read(atom.dataOffset(), atom.dataSize());
  return bytes ? std::move(*bytes) : Bytes();
}

struct TimeScaled {
  std::uint32_t timeScale = 0;
  std::uint64_t duration = 0;
};

/// mvhd and mdhd: version, flags, two times, then the time scale and the
/// duration (32 bits in version 0, 64 in version 1).
std::optional<TimeScaled> timeScaled(ByteView p) {
  auto version = p.u8(0);
  if (!version) return std::nullopt;
  if (*version == 1) {
    auto scale = p.u32be(20);
    auto duration = p.u64be(24);
    if (!scale || !duration) return std::nullopt;
    return TimeScaled{*scale, *duration};
  }
  auto scale = p.u32be(12);
  auto duration = p.u32be(16);
  if (!scale || !duration) return std::nullopt;
  // All ones: the duration is not known.
  if (*duration == 0xFFFFFFFF) return std::nullopt;
  return TimeScaled{*scale, *duration};
}

/// The edit list's presented length in the movie's time scale: the edits
/// that show media (a media time other than -1).
std::optional<std::uint64_t> editedDuration(ByteView p) {
  auto version = p.u8(0);
  auto count = p.u32be(4);
  if (!version || !count || *count == 0) return std::nullopt;
  const std::size_t entry = *version == 1 ? 20 : 12;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t at = 8 + std::size_t{i} * entry;
    if (!p.has(at, entry)) return std::nullopt;
    std::uint64_t duration = *version == 1 ? *p.u64be(at) : *p.u32be(at);
    const bool empty = *version == 1 ? *p.u64be(at + 8) == ~std::uint64_t{0} : *p.u32be(at + 4) == 0xFFFFFFFF;
    if (empty) continue;
    if (duration > ~std::uint64_t{0} - total) return std::nullopt;
    total += duration;
  }
  if (total == 0) return std::nullopt;
  return total;
}

/// An MPEG-4 descriptor's length: up to four bytes of seven bits each.
std::optional<std::pair<std::uint32_t, std::size_t>> descriptorLength(ByteView p, std::size_t at) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    auto b = p.u8(at + i);
    if (!b) return std::nullopt;
    length = length << 7 | (*b & 0x7F);
    if (!(*b & 0x80)) return std::pair{length, at + i + 1};
  }
  return std::nullopt;
}

struct DecoderConfig {
  std::uint8_t objectType = 0;
  std::uint32_t averageBitrate = 0;
  std::uint8_t audioObjectType = 0;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  bool sbr = false;
  bool ps = false;
};

/// Reads bits, most significant first.
class BitReader {
 public:
  explicit BitReader(ByteView bytes) : bytes_(bytes) {}
  std::optional<std::uint32_t> take(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit_) {
      auto byte = bytes_.u8(bit_ / 8);
      if (!byte) return std::nullopt;
      v = v << 1 | ((*byte >> (7 - bit_ % 8)) & 1);
    }
    return v;
  }

 private:
  ByteView bytes_;
  std::size_t bit_ = 0;
};

std::optional<std::uint32_t> audioObjectType(BitReader& bits) {
  auto type = bits.take(5);
  if (type && *type == 31) {
    auto ext = bits.take(6);
    if (!ext) return std::nullopt;
    return 32 + *ext;
  }
  return type;
}

std::optional<std::uint32_t> samplingRate(BitReader& bits) {
  auto index = bits.take(4);
  if (!index) return std::nullopt;
  if (*index == 15) return bits.take(24);
  if (*index >= kAacRates.size()) return std::nullopt;
  return kAacRates[*index];
}

/// AudioSpecificConfig (ISO 14496-3 1.6.2.1), as far as the rate, channels
/// and the SBR and PS extensions go.
void readAudioSpecificConfig(ByteView asc, DecoderConfig& config) {
  BitReader bits(asc);
  auto type = audioObjectType(bits);
  auto rate = samplingRate(bits);
  auto channels = bits.take(4);
  if (!type || !rate || !channels) return;
  config.audioObjectType = static_cast<std::uint8_t>(*type);
  config.rate = *rate;
  if (*channels < kAacChannels.size()) config.channels = kAacChannels[*channels];
  if (*type == 5 || *type == 29) {
    // Explicit SBR (and PS): the output rate follows, then the core's type.
    config.sbr = true;
    config.ps = *type == 29;
    if (auto extended = samplingRate(bits)) config.rate = *extended;
    if (auto core = audioObjectType(bits)) config.audioObjectType = static_cast<std::uint8_t>(*core);
  }
  if (config.ps) config.channels = 2;
}

/// esds: version and flags, an ES_Descriptor (tag 3) holding a
/// DecoderConfigDescriptor (tag 4) holding the DecoderSpecificInfo (tag 5).
std::optional<DecoderConfig> readEsds(ByteView p) {
  std::size_t at = 4;
  if (p.u8(at) != 0x03) return std::nullopt;
  auto es = descriptorLength(p, at + 1);
  if (!es) return std::nullopt;
  at = es->second;
  auto flags = p.u8(at + 2);
  if (!flags) return std::nullopt;
  at += 3;
  if (*flags & 0x80) at += 2;  // depends on another stream
  if (*flags & 0x40) {         // a URL
    auto urlLength = p.u8(at);
    if (!urlLength) return std::nullopt;
    at += 1 + *urlLength;
  }
  if (*flags & 0x20) at += 2;  // OCR stream
  if (p.u8(at) != 0x04) return std::nullopt;
  auto dc = descriptorLength(p, at + 1);
  if (!dc) return std::nullopt;
  at = dc->second;
  DecoderConfig config;
  auto objectType = p.u8(at);
  auto average = p.u32be(at + 9);
  if (!objectType || !average) return std::nullopt;
  config.objectType = *objectType;
  config.averageBitrate = *average;
  at += 13;
  if (p.u8(at) == 0x05) {
    // The configuration as far as the atom holds it; the bit reader stops
    // at its end.
    if (auto info = descriptorLength(p, at + 1)) readAudioSpecificConfig(p.from(info->second), config);
  }
  return config;
}

std::string aacCodec(const DecoderConfig& config) {
  if (config.ps) return "HE-AAC v2";
  if (config.sbr) return "HE-AAC";
  switch (config.audioObjectType) {
    case 1:
      return "AAC Main";
    case 2:
      return "AAC LC";
    case 3:
      return "AAC SSR";
    case 4:
      return "AAC LTP";
    case 23:
      return "AAC LD";
    case 39:
      return "AAC ELD";
    default:
      return "AAC";
  }
}

/// The sum of the sample sizes in stsz, when the table is there and not too
/// long: version and flags, a size for every sample (0 when they differ), the
/// count, then the sizes. The table is read only when the sizes differ.
std::optional<std::uint64_t> sampleBytes(const ByteSource& source, const AtomHeader& stsz) {
  if (stsz.dataSize() < 12) return std::nullopt;
  auto head = source.read(stsz.dataOffset(), 12);
  if (!head) return std::nullopt;
  const ByteView h(*head);
  const std::uint32_t fixed = *h.u32be(4);
  const std::uint32_t count = *h.u32be(8);
  if (fixed != 0) return std::uint64_t{fixed} * count;
  const std::uint64_t tableBytes = std::uint64_t{count} * 4;
  if (count > kMaxSampleSizes || tableBytes > stsz.dataSize() - 12) return std::nullopt;
  auto table = source.read(stsz.dataOffset() + 12, tableBytes);
  if (!table) return std::nullopt;
  const ByteView t(*table);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += *t.u32be(std::size_t{i} * 4);
  return total;
}

/// The trak whose media handler is "soun".
std::optional<AtomHeader> soundTrack(const ByteSource& source, const AtomHeader& moov) {
  auto children = mp4::childAtoms(source, moov);
  if (!children) return std::nullopt;
  for (const AtomHeader& trak : *children) {
    if (!trak.is("trak")) continue;
    auto hdlr = path(source, trak, {"mdia", "hdlr"});
    if (hdlr && ByteView(payload(source, *hdlr)).startsWith(8, "soun")) return trak;
  }
  return std::nullopt;
}

}  // namespace

Result<AudioProperties> mp4Properties(const ByteSource& source) {
  AudioProperties out;
  auto atoms = mp4::topLevelAtoms(source);
  if (!atoms) return out;
  auto moov = mp4::findAtom(*atoms, "moov");
  if (!moov || !source.has(moov->offset, moov->size)) return out;

  std::optional<TimeScaled> movie;
  if (auto mvhd = child(source, *moov, "mvhd")) movie = timeScaled(payload(source, *mvhd));
  auto trak = soundTrack(source, *moov);
  if (!trak) {
    if (movie && movie->timeScale != 0) setDuration(out, movie->duration, movie->timeScale, true);
    return out;
  }
  std::optional<TimeScaled> media;
  if (auto mdhd = path(source, *trak, {"mdia", "mdhd"})) media = timeScaled(payload(source, *mdhd));
  std::optional<std::uint64_t> edited;
  if (auto elst = path(source, *trak, {"edts", "elst"})) edited = editedDuration(payload(source, *elst));
  if (edited && movie && movie->timeScale != 0) {
    setDuration(out, *edited, movie->timeScale, true);
  } else if (media && media->timeScale != 0) {
    setDuration(out, media->duration, media->timeScale, true);
  } else if (movie && movie->timeScale != 0) {
    setDuration(out, movie->duration, movie->timeScale, true);
  }

  auto stbl = path(source, *trak, {"mdia", "minf", "stbl"});
  std::optional<AtomHeader> stsd = stbl ? child(source, *stbl, "stsd") : std::nullopt;
  // stsd: version, flags and an entry count before the first sample entry.
  auto entries = stsd ? mp4::childAtoms(source, *stsd, 8) : Result<std::vector<AtomHeader>>();
  if (stsd && entries && !entries->empty()) {
    const AtomHeader entry = entries->front();
    const Bytes entryBytes = payload(source, entry);
    const ByteView e(entryBytes);
    // AudioSampleEntry: 6 reserved bytes and the data reference index, then
    // a version (QuickTime sound descriptions 1 and 2 are longer), the
    // channel count, the sample size and a 16.16 rate.
    auto version = e.u16be(8);
    auto channels = e.u16be(16);
    auto sampleSize = e.u16be(18);
    auto rate = e.u32be(24);
    std::uint64_t childrenAt = 28;
    if (version == 1) childrenAt += 16;
    if (version == 2) childrenAt += 36;
    if (channels && *channels != 0) out.numberOfChannels = *channels;
    if (rate && (*rate >> 16) != 0)
      out.sampleRate = *rate >> 16;
    else if (media && media->timeScale != 0)
      out.sampleRate = media->timeScale;

    std::vector<AtomHeader> boxes;
    if (auto list = mp4::childAtoms(source, entry, childrenAt)) boxes = std::move(*list);
    // QuickTime keeps the codec's atoms inside a "wave" atom.
    if (auto wave = mp4::findAtom(boxes, "wave")) {
      if (auto inner = mp4::childAtoms(source, *wave)) boxes.insert(boxes.end(), inner->begin(), inner->end());
    }
    if (entry.is("mp4a")) {
      out.codec = "AAC";
      if (auto esds = mp4::findAtom(boxes, "esds")) {
        if (auto config = readEsds(payload(source, *esds))) {
          if (config->objectType == 0x69 || config->objectType == 0x6B) {
            out.codec = "MPEG 1 Layer 3";
          } else {
            out.codec = aacCodec(*config);
            if (config->rate != 0) out.sampleRate = config->rate;
            // The decoder's channels: encoders put 2 in the sample entry for mono.
            if (config->channels != 0) out.numberOfChannels = config->channels;
          }
          setBitrate(out, config->averageBitrate);
        }
      }
    } else if (entry.is("alac")) {
      out.codec = "ALAC";
      out.lossless = true;
      // The magic cookie: version and flags, then ALACSpecificConfig.
      if (auto cookie = mp4::findAtom(boxes, "alac")) {
        const Bytes cookieBytes = payload(source, *cookie);
        const ByteView c(cookieBytes);
        if (auto bits = c.u8(4 + 5); bits && *bits != 0) out.bitsPerSample = *bits;
        if (auto n = c.u8(4 + 9); n && *n != 0) out.numberOfChannels = *n;
        if (auto r = c.u32be(4 + 20); r && *r != 0) out.sampleRate = *r;
      }
    } else if (entry.is("fLaC")) {
      out.codec = "FLAC";
      out.lossless = true;
      if (sampleSize && *sampleSize != 0) out.bitsPerSample = *sampleSize;
    } else if (entry.is("Opus")) {
      out.codec = "Opus";
    } else if (entry.is("ac-3")) {
      out.codec = "AC-3";
    } else if (entry.is("ec-3")) {
      out.codec = "E-AC-3";
    } else if (entry.is(".mp3")) {
      out.codec = "MPEG 1 Layer 3";
    }
  }
  // Without a stated bitrate, the sample sizes over the duration.
  if (!out.bitrate && stbl)
    if (auto stsz = child(source, *stbl, "stsz"))
      if (auto compressed = sampleBytes(source, *stsz)) setBitrateFromBytes(out, *compressed);
  return out;
}

}  // namespace tw::props
