/*
 * Merges read-only items into a new item list in two passes: the first settles which new items
 * give way, and the second puts the read-only items that matched nothing in front.
 */
#include "metadata/tags/apev2/apev2_read_only.h"

#include <algorithm>
#include <utility>

#include "metadata/core/ascii.h"

namespace tw {

std::vector<ApeItem> keepReadOnlyItems(std::vector<ApeItem> readOnly, std::vector<ApeItem> fresh) {
  auto heldBy = [&](const ApeItem& item) {
    return std::find_if(readOnly.begin(), readOnly.end(),
                        [&](const ApeItem& r) { return equalsIgnoringAsciiCase(r.key, item.key); });
  };
  std::vector<bool> placed(readOnly.size(), false);
  std::vector<ApeItem> body;
  body.reserve(fresh.size());
  for (auto& item : fresh) {
    auto it = heldBy(item);
    if (it == readOnly.end()) {
      body.push_back(std::move(item));
      continue;
    }
    auto index = static_cast<std::size_t>(it - readOnly.begin());
    if (placed[index]) continue;
    placed[index] = true;
    // Copied rather than moved, because later new items are still compared with this entry's key;
    // with the key moved away, a duplicate would slip through.
    body.push_back(*it);
  }

  std::vector<ApeItem> out;
  out.reserve(readOnly.size() + body.size());
  for (std::size_t i = 0; i < readOnly.size(); ++i)
    if (!placed[i]) out.push_back(std::move(readOnly[i]));
  for (auto& item : body) out.push_back(std::move(item));
  return out;
}

}  // namespace tw
