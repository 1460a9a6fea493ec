#pragma once
// Frame IDs of ID3v2.2 and ID3v2.3 and the ID3v2.4 frames they become.

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "metadata/core/byte_view.h"

namespace tw {

/// Whether `id` is a frame ID: `length` characters "A" to "Z" or "0" to "9"
/// (four in versions 2.3 and 2.4, three in version 2.2).
bool isValidFrameId(std::string_view id, std::size_t length = 4);

/// The version 2.4 ID of a three-character version 2.2 frame ID; nullopt for
/// frames with no version 2.4 counterpart (they are dropped).
std::optional<std::string> frameIdFromV22(std::string_view id);

/// The version 2.4 ID of a version 2.3 frame ID. IDs the two versions share
/// stay as they are; 2.3-only frames with no counterpart give nullopt.
std::optional<std::string> frameIdFromV23(std::string_view id);

/// A version 2.2 "PIC" body (encoding, 3-character image format, picture type,
/// description, data) rewritten as an "APIC" body with a MIME type; nullopt
/// when it is too short to hold the fixed fields.
std::optional<Bytes> apicBodyFromPic(ByteView pic);

}  // namespace tw
