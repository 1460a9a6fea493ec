// The operations on whole audio files held in memory: the source reads the
// caller's bytes in place, the destination is a separate copy, and a write
// hands back the destination's bytes.
#include "src/util/operations.h"

#include "src/util/cores.h"

namespace tw {

OpResult<ApiAudioTags> readTagsFromBytes(ByteSpan audio) {
  ViewStream source(audio);
  return readTagsFromSource(source);
}

OpResult<Bytes> writeTagsToBytes(ByteSpan audio, const ApiAudioTags& tags) {
  ViewStream source(audio);
  MemoryStream destination(Bytes(audio.begin(), audio.end()));
  if (auto written = writeTagsToTarget(source, destination, tags); !written) return std::unexpected(written.error());
  return destination.take();
}

OpResult<Bytes> clearTagsToBytes(ByteSpan audio) {
  ViewStream source(audio);
  MemoryStream destination(Bytes(audio.begin(), audio.end()));
  if (auto cleared = clearTagsToTarget(source, destination); !cleared) return std::unexpected(cleared.error());
  return destination.take();
}

OpResult<std::optional<Bytes>> readCoverImageFromBytes(ByteSpan audio) { return readCoverFromBytes(audio); }

OpResult<Bytes> writeCoverImageToBytes(ByteSpan audio, ByteSpan image) {
  return writeCoverIntoBytes(Bytes(audio.begin(), audio.end()), image);
}

}  // namespace tw
