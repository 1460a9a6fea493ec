#pragma once
// MP4 (ISO base media files: M4A, M4B, MP4): one item list in
// moov.udta.meta.ilst, the file's only tag.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kMp4Container;

}  // namespace tw
