#pragma once
// AAC in ADTS framing: a raw frame stream with an ID3v2 tag in front and an
// ID3v1 tag behind.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kAacContainer;

}  // namespace tw
