// Reading the APEv2 tag of a file: the one at the end, else one at the start.

#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_items.h"
#include "metadata/tags/apev2/apev2_locate.h"

namespace tw {

Result<std::optional<GenericTag>> readApeTag(const ByteSource& source, bool keepCoverItem) {
  auto places = locateApeTags(source);
  if (!places) return std::unexpected(places.error());
  const auto& place = places->atEnd ? places->atEnd : places->atStart;
  if (!place) return std::nullopt;
  // The items are parsed as views of the tag's bytes, so each value is copied
  // once, into the tag.
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto bytes = source.view(place->itemsBegin, place->itemsSize, scratch);
  if (!bytes) return std::unexpected(bytes.error());
  auto items = parseApeItemViews(*bytes, place->itemCount);
  if (!items) return std::unexpected(items.error());
  return genericFromApe(*items, keepCoverItem);
}

}  // namespace tw
