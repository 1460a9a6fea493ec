// The operations on whole audio files held in memory: the caller's bytes are
// the plan's source, read in place and never changed, and a write renders the
// planned file into one new buffer.
#include "src/util/operations.h"

#include "src/util/cores.h"
#include "src/util/messages.h"

namespace tw {

OpResult<ApiAudioTags> readTagsFromBytes(ByteSpan audio) { return readTagsFromSource(MemorySource(audio)); }

OpResult<Bytes> writeTagsToBytes(ByteSpan audio, const ApiAudioTags& tags) {
  MemorySource source(audio);
  EditPlan plan(source);
  if (auto written = writeTagsToPlan(plan, tags); !written) return std::unexpected(written.error());
  return renderPlan(plan, messages::kWriteToBuffer);
}

OpResult<Bytes> clearTagsToBytes(ByteSpan audio) {
  MemorySource source(audio);
  EditPlan plan(source);
  if (auto cleared = clearTagsToPlan(plan); !cleared) return std::unexpected(cleared.error());
  return renderPlan(plan, messages::kWriteAudioFile);
}

OpResult<std::optional<Bytes>> readCoverImageFromBytes(ByteSpan audio) {
  return readCoverFromSource(MemorySource(audio));
}

OpResult<Bytes> writeCoverImageToBytes(ByteSpan audio, ByteSpan image) {
  MemorySource source(audio);
  EditPlan plan(source);
  if (auto written = writeCoverToPlan(plan, image); !written) return std::unexpected(written.error());
  return renderPlan(plan, messages::kWriteCover);
}

}  // namespace tw
