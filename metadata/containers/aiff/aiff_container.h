#pragma once
// AIFF and AIFF-C files: the ID3v2 tag in an ID3 chunk (the primary tag) and
// the text chunks NAME, AUTH, "(c) ", ANNO and COMT.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kAiffContainer;

}  // namespace tw
