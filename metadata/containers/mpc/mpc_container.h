#pragma once
// Musepack (stream versions 7 and 8): an APEv2 tag (its primary tag) and an
// ID3v1 tag behind the audio. An ID3v2 tag in front is read, but a file that
// has one with any content cannot be saved.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kMpcContainer;

}  // namespace tw
