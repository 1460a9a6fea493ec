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

std::optional<std::uint32_t> parseDecimalU32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tw
