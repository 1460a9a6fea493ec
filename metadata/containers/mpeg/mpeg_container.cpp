/*
 * Builds the container operations for MPEG audio from the shared edge-tag template and three tag
 * formats.
 */
#include "metadata/containers/mpeg/mpeg_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

constexpr std::array kMpegFormats{TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::ApeTag};

}  // namespace

const ContainerOps kMpegContainer = kEdgeTagContainer<kMpegFormats>;

}  // namespace tw
