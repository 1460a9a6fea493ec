// The container of every file type. A container arrives as its own folder and
// one line here; a type without one reads and saves as a clean failure.

#include <array>
#include <cstddef>
#include <utility>

#include "metadata/containers/aac/aac_container.h"
#include "metadata/containers/aiff/aiff_container.h"
#include "metadata/containers/asf/asf_container.h"
#include "metadata/containers/ape/ape_container.h"
#include "metadata/containers/container.h"
#include "metadata/containers/dsdiff/dsdiff_container.h"
#include "metadata/containers/dsf/dsf_container.h"
#include "metadata/containers/flac/flac_container.h"
#include "metadata/containers/matroska/matroska_container.h"
#include "metadata/containers/mp4/mp4_container.h"
#include "metadata/containers/mpc/mpc_container.h"
#include "metadata/containers/mpeg/mpeg_container.h"
#include "metadata/containers/ogg/ogg_container.h"
#include "metadata/containers/riff/riff_container.h"
#include "metadata/containers/wavpack/wavpack_container.h"

namespace tw {

namespace {

using T = AudioFileType;

constexpr std::array<std::pair<AudioFileType, const ContainerOps*>, 17> kContainers{{
    {T::Aac, &kAacContainer},
    {T::Aiff, &kAiffContainer},
    {T::Ape, &kApeContainer},
    {T::Flac, &kFlacContainer},
    {T::Mpeg, &kMpegContainer},
    {T::Mp4, &kMp4Container},
    {T::Mpc, &kMpcContainer},
    {T::Opus, &kOggContainer},
    {T::Vorbis, &kOggContainer},
    {T::Speex, &kOggContainer},
    {T::Wav, &kWavContainer},
    {T::WavPack, &kWavPackContainer},
    // A TrueAudio stream carries the tags of MPEG audio, where MPEG audio does.
    {T::TrueAudio, &kMpegContainer},
    {T::Dsf, &kDsfContainer},
    {T::Dsdiff, &kDsdiffContainer},
    {T::Asf, &kAsfContainer},
    {T::Matroska, &kMatroskaContainer},
}};

// Lookup indexes by the enum's value, so the table must list every type in
// declaration order.
consteval bool inEnumOrder() {
  for (std::size_t i = 0; i < kContainers.size(); ++i)
    if (static_cast<std::size_t>(kContainers[i].first) != i) return false;
  return true;
}
static_assert(inEnumOrder());

}  // namespace

const ContainerOps* containerOps(AudioFileType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < kContainers.size() ? kContainers[index].second : nullptr;
}

}  // namespace tw
