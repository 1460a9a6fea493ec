#pragma once
// Items flagged read-only in a file's APEv2 tags outlive every save: they are
// written back exactly as they were, and a new item of the same key gives way.

#include <vector>

#include "metadata/tags/apev2/apev2_items.h"

namespace tw {

/// The items of a tag that keeps `readOnly` (key, flags and value as read):
/// each read-only item takes the place of the first new item whose key it
/// holds (letter case aside), and further new items of that key are dropped;
/// read-only items no new item matches come first, in their own order. Every
/// other new item follows in order. With no new items, the read-only items alone.
std::vector<ApeItem> keepReadOnlyItems(std::vector<ApeItem> readOnly, std::vector<ApeItem> fresh);

}  // namespace tw
