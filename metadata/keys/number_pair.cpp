/*
 * Joins a number and its total into one text, working from whichever of the two is present.
 */
#include "metadata/keys/number_pair.h"

namespace tw {

std::optional<std::string> numberPair(const GenericTag& tag, Key number, Key total) {
  const std::string* n = firstTextOf(tag, number);
  const std::string* t = firstTextOf(tag, total);
  if (n && t) return *n + "/" + *t;
  if (n) return *n;
  // The zero keeps the total behind the slash; a bare "12" would read as the number.
  if (t) return "0/" + *t;
  return std::nullopt;
}

}  // namespace tw
