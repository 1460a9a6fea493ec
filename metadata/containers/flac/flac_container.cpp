/*
 * Ties the FLAC read and write functions into one operations table.
 */
#include "metadata/containers/flac/flac_container.h"

namespace tw {

const ContainerOps kFlacContainer{readFlacTags, writeFlacTag};

}  // namespace tw
