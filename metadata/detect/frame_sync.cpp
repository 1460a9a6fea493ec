#include "metadata/detect/frame_sync.h"

namespace tw {

std::optional<AudioFileType> searchFrameSync(ByteSpan window) {
  for (std::size_t i = 0; i + 1 < window.size(); ++i) {
    if (isFrameSync(window[i], window[i + 1])) return frameSyncType(window[i + 1]);
  }
  return std::nullopt;
}

}  // namespace tw
