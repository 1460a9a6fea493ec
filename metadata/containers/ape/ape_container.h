#pragma once
// Monkey's Audio: a "MAC " stream with an APEv2 tag (its primary tag) and an
// ID3v1 tag behind the audio. An ID3v2 tag that other tools put in front is
// read, and removed by every save.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kApeContainer;

}  // namespace tw
