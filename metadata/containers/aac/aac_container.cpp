#include "metadata/containers/aac/aac_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

// No APEv2: it is not read and a save refuses it.
constexpr std::array kAacFormats{TagFormat::Id3v2, TagFormat::Id3v1};

}  // namespace

const ContainerOps kAacContainer = kEdgeTagContainer<kAacFormats>;

}  // namespace tw
