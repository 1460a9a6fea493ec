#pragma once
// Text helpers of the record mapping: comma lists (the strict decimal
// numbers are parseDecimal in metadata/core/decimal.h).
// White space is the Unicode White_Space set (trimUnicodeSpace in
// metadata/core/utf8.h), shared with the tag formats.

#include <string>
#include <string_view>
#include <vector>

namespace tw {

/// Splits at every comma and trims each piece; "" gives one empty piece, a
/// trailing comma a trailing empty piece.
std::vector<std::string> splitCommaList(std::string_view text);

}  // namespace tw
