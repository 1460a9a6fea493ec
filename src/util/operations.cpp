// Placeholder until the operation cores land: every operation fails cleanly.
#include "src/util/operations.h"

namespace tw {

namespace {
std::unexpected<std::string> notYet() { return std::unexpected<std::string>("Failed to read audio file"); }
}  // namespace

OpResult<ApiAudioTags> readTagsAtPath(const std::string&) { return notYet(); }
OpResult<void> writeTagsAtPath(const std::string&, const ApiAudioTags&) { return notYet(); }
OpResult<void> clearTagsAtPath(const std::string&) { return notYet(); }
OpResult<ApiAudioTags> readTagsFromBytes(ByteSpan) { return notYet(); }
OpResult<Bytes> writeTagsToBytes(ByteSpan, const ApiAudioTags&) { return notYet(); }
OpResult<Bytes> clearTagsToBytes(ByteSpan) { return notYet(); }
OpResult<std::optional<Bytes>> readCoverImageFromBytes(ByteSpan) { return notYet(); }
OpResult<Bytes> writeCoverImageToBytes(ByteSpan, ByteSpan) { return notYet(); }
OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string&) { return notYet(); }
OpResult<void> writeCoverImageAtPath(const std::string&, ByteSpan) { return notYet(); }

}  // namespace tw
