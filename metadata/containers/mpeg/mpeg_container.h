#pragma once
// MPEG audio (layers I to III): a raw frame stream with an ID3v2 tag in front
// and APEv2 and ID3v1 tags behind.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kMpegContainer;

}  // namespace tw
