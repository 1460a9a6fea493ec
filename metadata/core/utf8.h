#pragma once
// UTF-8 and Latin-1 text helpers shared by every tag format: validating and
// repairing UTF-8 read from files, the Latin-1 conversions ID3v1 and ID3v2
// need, and Unicode white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tw {

/// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t c);

/// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when
/// the bytes there are not one (overlong forms, surrogates, values past
/// U+10FFFF and cut sequences included).
std::size_t utf8SequenceLength(ByteSpan bytes, std::size_t at);

/// Whether all of `bytes` is well-formed UTF-8.
bool isValidUtf8(ByteSpan bytes);
bool isValidUtf8(std::string_view text);

/// The bytes as UTF-8, each maximal ill-formed part replaced by U+FFFD.
std::string sanitizeUtf8(ByteSpan bytes);

/// Latin-1 bytes as UTF-8.
std::string latin1ToUtf8(ByteSpan bytes);
std::string latin1ToUtf8(std::string_view bytes);
/// UTF-8 text as Latin-1 bytes; nullopt when a character lies above U+00FF
/// or the text is not well-formed.
std::optional<std::string> utf8ToLatin1(std::string_view text);

/// The number of characters in UTF-8 text.
std::size_t utf8Length(std::string_view text);

/// The text without leading and trailing white space (the characters with
/// the Unicode White_Space property).
std::string_view trimUnicodeSpace(std::string_view text);

}  // namespace tw
