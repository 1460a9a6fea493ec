// Reading the APEv2 tag of a file: the one at the end, else one at the start.

#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_locate.h"

namespace tw {

Result<std::optional<GenericTag>> readApeTag(const ByteSource& source) {
  auto places = locateApeTags(source);
  if (!places) return std::unexpected(places.error());
  const auto& place = places->atEnd ? places->atEnd : places->atStart;
  if (!place) return std::nullopt;
  auto items = readApeItems(source, *place);
  if (!items) return std::unexpected(items.error());
  return genericFromApe(std::move(*items));
}

}  // namespace tw
