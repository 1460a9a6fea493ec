#pragma once
// Ogg Vorbis, Opus and Speex: one Vorbis comment in the comment header, the
// second packet of the logical stream.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kOggContainer;

}  // namespace tw
