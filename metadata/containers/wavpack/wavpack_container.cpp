#include "metadata/containers/wavpack/wavpack_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

// No ID3v2: it is not read and a save refuses it.
constexpr std::array kWavPackFormats{TagFormat::Id3v1, TagFormat::ApeTag};

}  // namespace

const ContainerOps kWavPackContainer = kEdgeTagContainer<kWavPackFormats>;

}  // namespace tw
