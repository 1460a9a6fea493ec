#pragma once
// ASF (Windows Media Audio): the attributes live in the Header Object, in
// its Content Description and Extended Content Description objects and in
// the Metadata Library object of its Header Extension Object. A save rewrites
// those, with a Padding Object as the room that keeps the header's size (and
// so the data packets' place), and keeps the Header Object's size and count
// and the File Properties' file size right. The data packets are never read.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kAsfContainer;

}  // namespace tw
