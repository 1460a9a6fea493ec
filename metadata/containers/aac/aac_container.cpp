#include "metadata/containers/aac/aac_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

// Also the TagSet order of an ADTS file. No APEv2: it is not read and a save
// refuses it.
constexpr std::array kAacFormats{TagFormat::Id3v2, TagFormat::Id3v1};

Result<TagSet> readAacTags(Stream& source, AudioFileType type) { return readEdgeTags(source, type, kAacFormats); }

Status writeAacTag(Bytes& file, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  return writeEdgeTag(file, tag, options, kAacFormats);
}

}  // namespace

const ContainerOps kAacContainer{readAacTags, writeAacTag};

}  // namespace tw
