#include "metadata/containers/mpc/mpc_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::array kMpcFormats{TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::ApeTag};

Status writeTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  // Musepack takes no ID3v2 tag: one with content fails the save (it comes
  // first in the tag set, so before anything is recorded); an empty one
  // removes the tag at the start.
  if (tag.format == TagFormat::Id3v2) {
    if (!tag.empty()) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
    return removeLeadingId3v2(plan);
  }
  return writeEdgeTag(plan, tag, options, kMpcFormats);
}

}  // namespace

const ContainerOps kMpcContainer{
    [](const ByteSource& source, AudioFileType type) { return readEdgeTags(source, type, kMpcFormats); },
    writeTag,
    [](const ByteSource& source, AudioFileType type) { return readPrimaryEdgeTag(source, type, kMpcFormats); },
};

}  // namespace tw
