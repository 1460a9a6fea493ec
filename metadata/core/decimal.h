#pragma once
// Strict unsigned decimal numbers, as tag fields and record texts hold them.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tw {

/// An optional "+", then one or more ASCII digits and nothing else, with a
/// value that fits T; anything else (a sign "-", white space, a digit of
/// another script, an overflow) gives none.
template <std::unsigned_integral T>
constexpr std::optional<T> parseDecimal(std::string_view text) {
  static_assert(sizeof(T) <= 4, "the value is gathered in 64 bits");
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

}  // namespace tw
