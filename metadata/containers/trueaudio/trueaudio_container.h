#pragma once
// TrueAudio: a "TTA1" stream with an ID3v2 tag in front (its primary tag),
// and APEv2 and ID3v1 tags behind it, as in MPEG audio.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kTrueAudioContainer;

}  // namespace tw
