#pragma once
// Matroska and WebM (RFC 9559): the tags are the Segment's Tags element, the
// front cover a file of its Attachments element. A save rewrites those two
// elements alone: in their own place when it (with the Void elements behind
// it) has room, else at the end of the Segment, the old place turned into a
// Void; the SeekHead entries and the Segment's size follow. Nothing in front
// of the end moves, so the Clusters and the Cues' positions stay as they are.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kMatroskaContainer;

}  // namespace tw
