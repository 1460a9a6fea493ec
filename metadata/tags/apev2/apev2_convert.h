#pragma once
// APEv2 items <-> GenericTag.

#include <span>
#include <string>
#include <vector>

#include "metadata/tag_model.h"
#include "metadata/tags/apev2/apev2_items.h"

namespace tw {

/// The items as a GenericTag: keys through the identifier table, each text
/// item one Text item per value (apeTextValues), "Track" and "Disc" texts
/// split into number and total, the binary "Cover Art (Front)" item a
/// front-cover picture (the item itself kept in keptEntries), every other
/// value kept as it is.
GenericTag genericFromApe(const std::vector<ApeItem>& items);
/// The same from items seen in the tag's bytes. Without `keepCoverItem` the
/// front cover's item is not kept beside its picture: a record needs only the
/// picture, while a save that leaves the picture alone writes the item back.
GenericTag genericFromApe(std::span<const ApeItemView> items, bool keepCoverItem = true);

/// The values of a text item: APEv2 separates several values of one item by
/// a zero byte. Empty values are left out; a value with none gives one empty
/// text.
std::vector<std::string> apeTextValues(ByteSpan value);

/// Whether two items read the same: keys equal in any letter case, the same
/// item type, the same text values (apeTextValues) or the same bytes.
bool apeItemsReadTheSame(const ApeItem& a, const ApeItem& b);

/// The items to save: one per item in order (number pairs excepted, keys the
/// identifier table has none for or that APEv2 cannot hold left out, every
/// Text item of a key joined into the first one with zero bytes between), then
/// "Track" and "Disc", then the first front-cover picture as the binary item
/// "Cover Art (Front)" (the item read from the file while it holds the same
/// image). Pictures of other types are not saved in APEv2.
std::vector<ApeItem> apeFromGeneric(const GenericTag& tag);

/// Header, items and footer. `readOnly` sets the read-only bit of both. No
/// items give no bytes. Fails with the too-much-data text past 32-bit sizes.
Result<Bytes> renderApeTag(const std::vector<ApeItem>& items, bool readOnly);

}  // namespace tw
