#pragma once
// Text helpers of the record mapping: comma lists and strict decimal numbers.
// White space is the Unicode White_Space set (trimUnicodeSpace in
// metadata/core/utf8.h), shared with the tag formats.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

/// Splits at every comma and trims each piece; "" gives one empty piece, a
/// trailing comma a trailing empty piece.
std::vector<std::string> splitCommaList(std::string_view text);

/// An optional "+", then one or more ASCII digits and nothing else, with a
/// value of at most 4294967295; anything else gives none.
std::optional<std::uint32_t> parseDecimalU32(std::string_view text);

}  // namespace tw
