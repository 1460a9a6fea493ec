// ASF (Windows Media Audio): the File Properties Object gives the play
// duration (100-nanosecond units, the preroll included) and the preroll
// (milliseconds); the audio Stream Properties Object's type-specific data is
// a WAVEFORMATEX (codec ID, channels, rate, average bytes a second, block
// alignment, bits per sample), and the Codec List names the codec.

#include "metadata/containers/asf/asf_layout.h"
#include "metadata/core/byte_view.h"
#include "metadata/properties/properties_common.h"
#include "metadata/tags/asf/asf_text.h"

namespace tw::props {

namespace {

constexpr std::uint64_t kPlayDurationAt = 64;
constexpr std::uint64_t kPrerollAt = 80;
constexpr std::uint64_t kFilePropertiesSize = 104;
constexpr std::uint64_t kStreamTypeAt = 24;
constexpr std::uint64_t kWaveFormatAt = 78;
constexpr std::uint64_t kWaveFormatSize = 16;
constexpr std::uint16_t kLosslessCodec = 0x0163;
/// Codec List bytes read at most.
constexpr std::uint64_t kMaxCodecListBytes = 4096;
constexpr std::uint16_t kAudioCodec = 2;

/// The codec ID's name where the Codec List gives none.
std::string codecName(std::uint16_t id) {
  switch (id) {
    case 0x0160: return "Windows Media Audio 1";
    case 0x0161: return "Windows Media Audio 2";
    case 0x0162: return "Windows Media Audio 9 Professional";
    case 0x0163: return "Windows Media Audio 9 Lossless";
    case 0x000A: return "Windows Media Audio 9 Voice";
    default: return {};
  }
}

/// The name of the Codec List's first audio codec: a reserved GUID, a
/// DWORD count, then per entry its type, its name and description (WORD
/// lengths in characters) and its information (WORD length in bytes).
std::string codecListName(ByteView list) {
  auto count = list.u32le(40);
  std::size_t at = 44;
  for (std::uint32_t i = 0; count && i < *count; ++i) {
    auto type = list.u16le(at);
    auto nameLength = list.u16le(at + 2);
    if (!type || !nameLength) return {};
    auto name = list.sub(at + 4, 2 * std::size_t{*nameLength});
    if (!name) return {};
    if (*type == kAudioCodec) return asfTextToUtf8(*name);
    at += 4 + 2 * std::size_t{*nameLength};
    auto descriptionLength = list.u16le(at);
    if (!descriptionLength) return {};
    at += 2 + 2 * std::size_t{*descriptionLength};
    auto infoLength = list.u16le(at);
    if (!infoLength) return {};
    at += 2 + *infoLength;
  }
  return {};
}

}  // namespace

Result<AudioProperties> asfProperties(const ByteSource& source) {
  AudioProperties out;
  auto header = readAsfHeader(source);
  if (!header) {
    if (header.error().kind == ErrorKind::Damaged) return out;
    return std::unexpected(header.error());
  }
  std::uint16_t codec = 0;
  for (const AsfObject& object : header->objects) {
    if (!object.is(kAsfStreamProperties) || object.size < kWaveFormatAt + kWaveFormatSize) continue;
    auto bytes = source.read(object.offset, kWaveFormatAt + kWaveFormatSize);
    if (!bytes) return std::unexpected(bytes.error());
    const ByteView v(*bytes);
    if (!isGuidAt(v, kStreamTypeAt, kAsfAudioMedia)) continue;
    codec = *v.u16le(kWaveFormatAt);
    const std::uint16_t channels = *v.u16le(kWaveFormatAt + 2);
    const std::uint32_t rate = *v.u32le(kWaveFormatAt + 4);
    const std::uint32_t bytesPerSecond = *v.u32le(kWaveFormatAt + 8);
    const std::uint16_t bits = *v.u16le(kWaveFormatAt + 14);
    if (channels != 0) out.numberOfChannels = channels;
    if (rate != 0) out.sampleRate = rate;
    if (bits != 0) out.bitsPerSample = bits;
    setBitrate(out, std::uint64_t{bytesPerSecond} * 8);
    break;
  }
  out.codec = codecName(codec);
  out.lossless = codec == kLosslessCodec;
  if (const AsfObject* list = header->find(kAsfCodecList)) {
    auto bytes = window(source, list->offset, std::min(list->size, kMaxCodecListBytes));
    if (!bytes) return std::unexpected(bytes.error());
    if (std::string name = codecListName(*bytes); !name.empty()) out.codec = std::move(name);
  }
  if (const AsfObject* properties = header->find(kAsfFileProperties); properties && properties->size >= kFilePropertiesSize) {
    auto bytes = source.read(properties->offset, kFilePropertiesSize);
    if (!bytes) return std::unexpected(bytes.error());
    const ByteView v(*bytes);
    const double seconds = static_cast<double>(*v.u64le(kPlayDurationAt)) / 1e7 - static_cast<double>(*v.u64le(kPrerollAt)) / 1e3;
    if (*v.u64le(kPlayDurationAt) != 0) setDurationSeconds(out, seconds, true);
  }
  return out;
}

}  // namespace tw::props
