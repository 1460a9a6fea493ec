#pragma once
// ASF text: UTF-16 little-endian, each string ending in a zero code unit
// that its length counts.

#include <string>
#include <string_view>

#include "metadata/core/byte_view.h"
#include "common/bytes.h"

namespace tw {

/// The text of UTF-16LE bytes as UTF-8, up to the first zero code unit; an
/// unpaired surrogate or an odd last byte becomes U+FFFD.
std::string asfTextToUtf8(ByteView bytes);

/// UTF-8 text as UTF-16LE with the terminating zero code unit; ill-formed
/// UTF-8 is read as the replacement character.
Bytes utf8ToAsfText(std::string_view text);

}  // namespace tw
