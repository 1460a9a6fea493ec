#pragma once
// RIFF WAVE files: the ID3v2 tag in an ID3 chunk (the primary tag) and the
// RIFF INFO list.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kWavContainer;

}  // namespace tw
