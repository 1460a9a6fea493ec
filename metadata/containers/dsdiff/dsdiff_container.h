#pragma once
// DSDIFF (Philips' DSD interchange file format): a "FRM8" container of form
// type "DSD " whose chunks have 64-bit big-endian sizes and are padded to an
// even length; the primary tag is an ID3v2 tag in an "ID3 " chunk, as in AIFF,
// and the title and artist of the "DIIN" chunk are a side tag (dsdiff_diin.h).

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kDsdiffContainer;

}  // namespace tw
