// Writing the APEv2 tag of a file held in memory: the new tag goes at the end
// (in the old end tag's place, before a Lyrics3 v2 block and an ID3v1 tag),
// and a tag at the start is removed.

#include <utility>

#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_locate.h"

namespace tw {

namespace {

struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};

// The read-only items of the old tags and whether a tag holding them was
// itself flagged read-only.
struct ReadOnlyItems {
  std::vector<ApeItem> items;
  bool tagReadOnly = false;
};

Result<ReadOnlyItems> readOnlyItems(Stream& file, std::initializer_list<const ApeTagPlace*> places) {
  ReadOnlyItems out;
  for (const ApeTagPlace* place : places) {
    if (!place) continue;
    auto items = readApeItems(file, *place);
    if (!items) return std::unexpected(items.error());
    bool found = false;
    for (auto& item : *items) {
      if (!(item.flags & kApeReadOnly)) continue;
      out.items.push_back(std::move(item));
      found = true;
    }
    if (found && (place->flags & kApeReadOnly)) out.tagReadOnly = true;
  }
  return out;
}

void append(Bytes& out, const Bytes& file, std::uint64_t begin, std::uint64_t end) {
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(begin),
             file.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

Status writeApeTag(Bytes& file, const GenericTag& tag, const SaveOptions& options) {
  ViewStream view(file);
  auto places = locateApeTags(view);
  if (!places) return std::unexpected(places.error());
  const ApeTagPlace* atEnd = places->atEnd ? &*places->atEnd : nullptr;
  const ApeTagPlace* atStart = places->atStart ? &*places->atStart : nullptr;
  Range replaced = atEnd ? Range{atEnd->begin, atEnd->end} : Range{places->endPoint, places->endPoint};
  // A file holding nothing but the tag shows the same tag from both ends; a
  // start tag reaching over the end point is that tag too, or garbage.
  if (atStart && !(atStart->end <= replaced.begin || atStart->begin >= replaced.end)) atStart = nullptr;

  // Read-only items win over the new tag: they alone are written back.
  std::vector<ApeItem> items;
  bool readOnly = false;
  if (options.respectReadOnly) {
    auto kept = readOnlyItems(view, {atStart, atEnd});
    if (!kept) return std::unexpected(kept.error());
    items = std::move(kept->items);
    readOnly = kept->tagReadOnly;
  }
  if (items.empty()) items = apeFromGeneric(tag);
  auto rendered = renderApeTag(items, readOnly);
  if (!rendered) return std::unexpected(rendered.error());

  Bytes out;
  out.reserve(file.size() + rendered->size());
  if (!atStart) {
    append(out, file, 0, replaced.begin);
    out.insert(out.end(), rendered->begin(), rendered->end());
    append(out, file, replaced.end, file.size());
  } else if (atStart->end <= replaced.begin) {
    append(out, file, 0, atStart->begin);
    append(out, file, atStart->end, replaced.begin);
    out.insert(out.end(), rendered->begin(), rendered->end());
    append(out, file, replaced.end, file.size());
  } else {
    // Only a malformed file puts the start tag behind the end point.
    append(out, file, 0, replaced.begin);
    out.insert(out.end(), rendered->begin(), rendered->end());
    append(out, file, replaced.end, atStart->begin);
    append(out, file, atStart->end, file.size());
  }
  file = std::move(out);
  return {};
}

}  // namespace tw
