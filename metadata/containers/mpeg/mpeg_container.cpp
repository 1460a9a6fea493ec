#include "metadata/containers/mpeg/mpeg_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"

namespace tw {

namespace {

// Also the TagSet order of an MPEG file.
constexpr std::array kMpegFormats{TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::ApeTag};

Result<TagSet> readMpegTags(Stream& source, AudioFileType type) { return readEdgeTags(source, type, kMpegFormats); }

Status writeMpegTag(Bytes& file, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  return writeEdgeTag(file, tag, options, kMpegFormats);
}

}  // namespace

const ContainerOps kMpegContainer{readMpegTags, writeMpegTag};

}  // namespace tw
