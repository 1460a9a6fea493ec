/*
 * Builds the container operations by instantiating the shared edge-tag template with a format
 * list.
 */
#include "metadata/containers/trueaudio/trueaudio_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

// Must stay constexpr, as it serves as a template argument.
constexpr std::array kTrueAudioFormats{TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::ApeTag};

}  // namespace

const ContainerOps kTrueAudioContainer = kEdgeTagContainer<kTrueAudioFormats>;

}  // namespace tw
