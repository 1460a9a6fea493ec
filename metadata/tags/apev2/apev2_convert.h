#pragma once
// APEv2 items <-> GenericTag.

#include <vector>

#include "metadata/tag_model.h"
#include "metadata/tags/apev2/apev2_items.h"

namespace tw {

/// The items as a GenericTag: keys through the identifier table, "Track" and
/// "Disc" texts split into number and total, the binary "Cover Art (Front)"
/// item a front-cover picture (the item itself kept in keptEntries), every
/// other value kept as it is.
GenericTag genericFromApe(const std::vector<ApeItem>& items);

/// The items to save: one per item in order (number pairs excepted, keys the
/// identifier table has none for or that APEv2 cannot hold left out), then
/// "Track" and "Disc", then the first front-cover picture as the binary item
/// "Cover Art (Front)" (the item read from the file while it holds the same
/// image). Pictures of other types are not saved in APEv2.
std::vector<ApeItem> apeFromGeneric(const GenericTag& tag);

/// Header, items and footer. `readOnly` sets the read-only bit of both. No
/// items give no bytes. Fails with the too-much-data text past 32-bit sizes.
Result<Bytes> renderApeTag(const std::vector<ApeItem>& items, bool readOnly);

}  // namespace tw
