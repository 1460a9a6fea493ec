// Writing the APEv2 tag of a file: the new tag goes at the end
// (in the old end tag's place, before a Lyrics3 v2 block and an ID3v1 tag),
// and a tag at the start is removed.

#include <deque>
#include <map>
#include <string>
#include <utility>

#include "metadata/core/ascii.h"
#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_locate.h"
#include "metadata/tags/apev2/apev2_read_only.h"

namespace tw {

namespace {

struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

// The items of the tag at `place`; none without one.
Result<std::vector<ApeItem>> itemsAt(const ByteSource& file, const ApeTagPlace* place) {
  if (!place) return std::vector<ApeItem>();
  return readApeItems(file, *place);
}

// The read-only items of the old tags and whether a tag holding them was
// itself flagged read-only.
struct ReadOnlyItems {
  std::vector<ApeItem> items;
  bool tagReadOnly = false;
};

void collectReadOnly(ReadOnlyItems& out, const std::vector<ApeItem>& items, const ApeTagPlace* place) {
  bool found = false;
  for (const auto& item : items) {
    if (!(item.flags & kApeReadOnly)) continue;
    out.items.push_back(item);
    found = true;
  }
  if (found && (place->flags & kApeReadOnly)) out.tagReadOnly = true;
}

// Each new item that reads the same as the old tag's item of its key (the
// first, second ... item of the key for the first, second ... new one) takes
// that item's bytes: its key's letter case, its zero bytes. So a save keeps
// every item it does not change.
void keepUnchangedItems(std::vector<ApeItem>& items, const std::vector<ApeItem>& old) {
  std::map<std::string, std::deque<std::size_t>> oldOfKey;
  for (std::size_t i = 0; i < old.size(); ++i) oldOfKey[asciiLower(old[i].key)].push_back(i);
  for (auto& item : items) {
    auto it = oldOfKey.find(asciiLower(item.key));
    if (it == oldOfKey.end() || it->second.empty()) continue;
    const ApeItem& candidate = old[it->second.front()];
    it->second.pop_front();
    if (apeItemsReadTheSame(item, candidate)) item = candidate;
  }
}

// Puts `tag` in place of [range.begin, range.end). A tag of the same size is
// one replace, which keeps every byte that did not change. A tag of another
// size moves what follows it, a Lyrics3 v2 block and an ID3v1 tag at most:
// those bytes are recorded anew behind the tag, so that no byte kept from
// the file changes its offset and the save can still be made in place.
Status replaceAtEnd(EditPlan& file, Range range, Bytes tag) {
  const std::uint64_t length = range.end - range.begin;
  if (tag.size() == length) return file.replace(range.begin, length, std::move(tag));
  auto behind = file.read(range.end, file.size() - range.end);
  if (!behind) return std::unexpected(behind.error());
  tag.insert(tag.end(), behind->begin(), behind->end());
  if (auto s = file.remove(range.begin, file.size() - range.begin); !s) return s;
  return file.insert(range.begin, std::move(tag));
}

}  // namespace

Status writeApeTag(EditPlan& file, const GenericTag& tag, const SaveOptions& options) {
  auto places = locateApeTags(file);
  if (!places) return std::unexpected(places.error());
  const ApeTagPlace* atEnd = places->atEnd ? &*places->atEnd : nullptr;
  const ApeTagPlace* atStart = places->atStart ? &*places->atStart : nullptr;
  Range replaced = atEnd ? Range{atEnd->begin, atEnd->end} : Range{places->endPoint, places->endPoint};
  // A file holding nothing but the tag shows the same tag from both ends; a
  // start tag reaching over the end point is that tag too, or garbage.
  if (atStart && !(atStart->end <= replaced.begin || atStart->begin >= replaced.end)) atStart = nullptr;

  auto startItems = itemsAt(file, atStart);
  if (!startItems) return std::unexpected(startItems.error());
  auto endItems = itemsAt(file, atEnd);
  if (!endItems) return std::unexpected(endItems.error());

  // Read-only items are written back as they were, beside the new items.
  std::vector<ApeItem> items = apeFromGeneric(tag);
  bool readOnly = false;
  if (options.respectReadOnly) {
    ReadOnlyItems kept;
    if (atStart) collectReadOnly(kept, *startItems, atStart);
    if (atEnd) collectReadOnly(kept, *endItems, atEnd);
    if (!kept.items.empty()) items = keepReadOnlyItems(std::move(kept.items), std::move(items));
    readOnly = kept.tagReadOnly;
  }
  // The tag a read takes: the one at the end, else the one at the start.
  const std::vector<ApeItem>& old = atEnd ? *endItems : *startItems;
  keepUnchangedItems(items, old);
  // A tag at the end that holds what the new one would, or reads as it
  // would, stays as it is.
  if (atEnd && !atStart) {
    const GenericTag current = genericFromApe(old);
    if (readsTheSame(current, tag) || readsTheSame(current, genericFromApe(items))) return {};
  }
  auto rendered = renderApeTag(items, readOnly);
  if (!rendered) return std::unexpected(rendered.error());

  // The later range first, so the earlier one's offsets still hold. Only a
  // malformed file puts the start tag behind the end point.
  if (atStart && atStart->begin >= replaced.end) {
    if (auto s = file.remove(atStart->begin, atStart->end - atStart->begin); !s) return s;
    atStart = nullptr;
  }
  if (auto s = replaceAtEnd(file, replaced, std::move(*rendered)); !s) return s;
  if (atStart) return file.remove(atStart->begin, atStart->end - atStart->begin);
  return {};
}

}  // namespace tw
