// Ogg Vorbis, Opus and Speex: the identification header on the first page
// gives the rate and channels (and Vorbis its nominal bitrate, Opus its
// pre-skip), the granule position of the stream's last page its length in
// samples: at the stream's rate for Vorbis and Speex, at 48 kHz less the
// pre-skip for Opus.

#include <algorithm>

#include "metadata/containers/ogg/ogg_pages.h"
#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"

namespace tw::props {

namespace {

/// Identification headers are a few dozen bytes (Opus with a channel mapping
/// table a few hundred).
constexpr std::uint64_t kMaxIdentificationPacket = 4096;
/// Page headers walked to find where the header packets end.
constexpr std::uint64_t kMaxHeaderPages = 1 << 16;
constexpr std::uint32_t kOpusRate = 48000;

struct Identification {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t preSkip = 0;
  std::uint32_t nominalBitrate = 0;
};

std::optional<Identification> identification(AudioFileType type, ByteView p) {
  Identification id;
  switch (type) {
    case AudioFileType::Vorbis: {
      if (!p.startsWith(0, "\x01vorbis") || p.size() < 28) return std::nullopt;
      id.channels = *p.u8(11);
      id.rate = *p.u32le(12);
      // The nominal bitrate is signed; 0 and below mean unset.
      const auto nominal = static_cast<std::int32_t>(*p.u32le(20));
      if (nominal > 0) id.nominalBitrate = static_cast<std::uint32_t>(nominal);
      return id;
    }
    case AudioFileType::Opus:
      if (!p.startsWith(0, "OpusHead") || p.size() < 19) return std::nullopt;
      id.channels = *p.u8(9);
      id.preSkip = *p.u16le(10);
      id.rate = kOpusRate;
      return id;
    case AudioFileType::Speex:
      if (!p.startsWith(0, "Speex   ") || p.size() < 68) return std::nullopt;
      id.rate = *p.u32le(36);
      id.channels = *p.u32le(48);
      return id;
    default:
      return std::nullopt;
  }
}

/// The page header at `offset`, or nullopt where the bytes are no page.
Result<std::optional<OggPageHeader>> pageAt(const ByteSource& source, std::uint64_t offset) {
  auto bytes = source.readUpTo(offset, kOggPageHeaderSize + kOggMaxSegments);
  if (!bytes) return std::unexpected(bytes.error());
  auto page = parseOggPageHeader(ByteView(*bytes));
  if (!page) return std::optional<OggPageHeader>();
  return std::optional<OggPageHeader>(*page);
}

/// Where the stream's audio pages begin: after the last page of header
/// packets (granule position 0) that comes before the first page with a
/// granule position of audio. Reads page headers only.
Result<std::optional<std::uint64_t>> audioStart(const ByteSource& source, std::uint32_t serial) {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> start;
  for (std::uint64_t pages = 0; pages < kMaxHeaderPages && offset < source.size(); ++pages) {
    auto page = pageAt(source, offset);
    if (!page) return std::unexpected(page.error());
    if (!*page) return std::optional<std::uint64_t>();
    const std::uint64_t end = offset + (*page)->pageLength();
    if ((*page)->serial == serial) {
      if ((*page)->granulePosition == 0)
        start = end;
      else if ((*page)->granulePosition != kOggNoGranule)
        return start;
    }
    offset = end;
  }
  return std::optional<std::uint64_t>();
}

struct LastPage {
  std::uint64_t granule = 0;
  std::uint64_t end = 0;  // of the page, in the file
};

/// The last complete page of the stream with a granule position, in the
/// last kWindow bytes of the file.
Result<std::optional<LastPage>> lastPage(const ByteSource& source, std::uint32_t serial) {
  const std::uint64_t from = source.size() > kWindow ? source.size() - kWindow : 0;
  auto bytes = window(source, from);
  if (!bytes) return std::unexpected(bytes.error());
  ByteView view(*bytes);
  for (std::size_t i = view.size() >= 4 ? view.size() - 4 : 0;; --i) {
    if (view.startsWith(i, "OggS")) {
      auto page = parseOggPageHeader(view.from(i));
      if (page && page->serial == serial && page->granulePosition != kOggNoGranule &&
          i + page->pageLength() <= view.size())
        return std::optional<LastPage>(LastPage{page->granulePosition, from + i + page->pageLength()});
    }
    if (i == 0) break;
  }
  return std::optional<LastPage>();
}

std::string codecName(AudioFileType type) {
  switch (type) {
    case AudioFileType::Vorbis:
      return "Vorbis";
    case AudioFileType::Opus:
      return "Opus";
    case AudioFileType::Speex:
      return "Speex";
    default:
      return {};
  }
}

}  // namespace

Result<AudioProperties> oggProperties(const ByteSource& source, AudioFileType type) {
  AudioProperties out;
  out.codec = codecName(type);
  auto first = pageAt(source, 0);
  if (!first) return std::unexpected(first.error());
  if (!*first) return out;
  const std::uint32_t serial = (*first)->serial;
  OggPacketReader reader(source, 0, serial, kMaxIdentificationPacket);
  auto packet = reader.next();
  if (!packet || !*packet) return out;
  auto id = identification(type, ByteView((*packet)->data));
  if (!id) return out;
  if (id->rate != 0) out.sampleRate = id->rate;
  if (id->channels != 0) out.numberOfChannels = id->channels;

  auto last = lastPage(source, serial);
  if (!last) return std::unexpected(last.error());
  if (*last && id->rate != 0) {
    const std::uint64_t granule = (*last)->granule;
    const std::uint64_t samples = granule > id->preSkip ? granule - id->preSkip : 0;
    setDuration(out, samples, id->rate, true);
  }
  if (id->nominalBitrate != 0) {
    setBitrate(out, id->nominalBitrate);
  } else if (*last) {
    auto start = audioStart(source, serial);
    if (!start) return std::unexpected(start.error());
    if (*start && **start < (*last)->end) setBitrateFromBytes(out, (*last)->end - **start);
  }
  return out;
}

}  // namespace tw::props
