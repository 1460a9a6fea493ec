#include "metadata/containers/ape/ape_container.h"

#include <array>

#include "metadata/containers/edge_tags/edge_tags.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::array kApeFormats{TagFormat::Id3v1, TagFormat::Id3v2, TagFormat::ApeTag};

Status writeTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  // No ID3v2 tag is written to a Monkey's Audio file: whatever the tag holds,
  // saving it removes the one at the start.
  if (tag.format == TagFormat::Id3v2) return removeLeadingId3v2(plan);
  return writeEdgeTag(plan, tag, options, kApeFormats);
}

}  // namespace

const ContainerOps kApeContainer{
    [](const ByteSource& source, AudioFileType type) { return readEdgeTags(source, type, kApeFormats); },
    writeTag,
    [](const ByteSource& source, AudioFileType type) { return readPrimaryEdgeTag(source, type, kApeFormats); },
};

}  // namespace tw
