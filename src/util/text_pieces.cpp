/*
 * Walks a view of the text from comma to comma, copying each trimmed piece into a string of its
 * own.
 */
#include "src/util/text_pieces.h"

#include "metadata/core/utf8.h"

namespace tw {

std::vector<std::string> splitCommaList(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    std::size_t comma = text.find(',');
    pieces.emplace_back(trimUnicodeSpace(text.substr(0, comma)));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace tw
