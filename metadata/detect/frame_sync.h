#pragma once
// MPEG audio and ADTS frames both start with a frame sync: 0xFF followed by a
// byte whose top three bits are set. The second byte tells the two apart.

#include <cstdint>
#include <optional>

#include "metadata/core/bytes.h"
#include "metadata/tag_model.h"

namespace tw {

/// True when `b0 b1` is a frame sync (0xFF, then 0xE0 or more).
constexpr bool isFrameSync(std::uint8_t b0, std::uint8_t b1) { return b0 == 0xFF && b1 >= 0xE0; }

/// The type a frame sync's second byte names. ADTS has the MPEG-4/2 ID bit
/// (0x10) set and a layer field (0x06) of zero; every other sync is MPEG audio.
constexpr AudioFileType frameSyncType(std::uint8_t b1) {
  return (b1 & 0x16) == 0x10 ? AudioFileType::Aac : AudioFileType::Mpeg;
}

/// The type of the first frame sync lying wholly inside `window`, or nullopt.
std::optional<AudioFileType> searchFrameSync(ByteSpan window);

}  // namespace tw
