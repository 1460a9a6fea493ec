#pragma once
// WavPack: "wvpk" blocks with an APEv2 tag (its primary tag) and an ID3v1 tag
// behind them.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kWavPackContainer;

}  // namespace tw
