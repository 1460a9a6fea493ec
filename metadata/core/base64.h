#pragma once
// Base64 in the RFC 4648 alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") with
// "=" padding, as Vorbis comments carry pictures.

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tw {

/// The base64 text of the bytes, padded to a multiple of four characters.
std::string base64Encode(ByteSpan bytes);
/// `prefix`, then the base64 text of the bytes, in one string.
std::string base64Encode(std::string_view prefix, ByteSpan bytes);

/// The bytes a base64 text stands for, or nullopt when it holds a character
/// outside the alphabet or is cut in the middle of a group. Padding may be
/// left out at the end; "=" elsewhere than at the end is refused. Four
/// characters are decoded at a time; the result is never larger than three
/// quarters of the text.
std::optional<Bytes> base64Decode(std::string_view text);

/// Whether a text that base64Decode takes is the one base64Encode gives for
/// what it decodes to: padded, with no bits set past the last byte.
bool isCanonicalBase64(std::string_view text);

/// The number of bytes that `digits` base64 digits (padding not counted)
/// decode to.
constexpr std::size_t base64DecodedLength(std::size_t digits) { return digits / 4 * 3 + (digits % 4) * 3 / 4; }

}  // namespace tw
