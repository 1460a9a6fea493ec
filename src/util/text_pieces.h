#pragma once
// Text helpers of the record mapping: Unicode white space, list splitting and
// strict decimal numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

/// Whether the code point has the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

/// The text without its leading white space (UTF-8; a malformed byte counts
/// as a character that is not white space).
std::string_view trimLeadingWhiteSpace(std::string_view text);
/// The text without its leading and trailing white space.
std::string_view trimWhiteSpace(std::string_view text);

/// Splits at every comma and trims each piece; "" gives one empty piece.
std::vector<std::string> splitCommaList(std::string_view text);

/// An optional "+", then one or more ASCII digits and nothing else, with a
/// value of at most 4294967295; anything else gives none.
std::optional<std::uint32_t> parseDecimalU32(std::string_view text);

}  // namespace tw
