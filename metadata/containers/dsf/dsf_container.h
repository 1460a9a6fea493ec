#pragma once
// DSF (Sony's DSD stream file): a "DSD " chunk giving the file's size and the
// offset of the metadata chunk, a "fmt " and a "data" chunk with the 1-bit
// samples, and an ID3v2 tag at that offset behind the data (its only tag).

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kDsfContainer;

}  // namespace tw
