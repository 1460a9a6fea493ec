#include "src/util/cores.h"

#include "metadata/metadata.h"
#include "src/util/apply_record.h"
#include "src/util/messages.h"
#include "src/util/record_from_tag.h"

namespace tw {

namespace {

std::unexpected<std::string> failWith(std::string message) { return std::unexpected(std::move(message)); }

/// Detection and reading; the component's own texts are replaced by the
/// fixed messages.
OpResult<TagSet> readTagSet(Stream& source) {
  auto type = detectFileType(source);
  if (!type) return failWith(messages::kGuessFileType);
  auto set = readAudioFile(source, *type);
  if (!set) return failWith(messages::kReadAudioFile);
  return std::move(*set);
}

}  // namespace

OpResult<ApiAudioTags> readTagsFromSource(Stream& source) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(set.error());
  return recordFromTagSet(*set);
}

OpResult<TagSet> tagSetWithRecord(Stream& source, const ApiAudioTags& record) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(set.error());
  const TagFormat primary = primaryTagFormat(set->type);
  if (!set->find(primary)) set->insert(GenericTag(primary));
  GenericTag* tag = set->find(primary);
  if (!tag) return failWith(messages::kNoPrimaryTag);
  applyRecord(record, *tag);
  return std::move(*set);
}

OpResult<TagSet> clearedTagSet(Stream& source) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(set.error());
  set->insert(GenericTag(primaryTagFormat(set->type)));
  return std::move(*set);
}

OpResult<void> saveWrittenTagSet(const TagSet& set, MemoryStream& destination) {
  if (auto saved = saveTags(set, destination, SaveOptions{}); !saved)
    return failWith(messages::kWriteToBuffer + saved.error().message);
  return {};
}

OpResult<void> saveClearedTagSet(const TagSet& set, MemoryStream& destination) {
  if (auto saved = saveTags(set, destination, SaveOptions{}); !saved)
    return failWith(messages::kWriteAudioFile + saved.error().message);
  return {};
}

OpResult<void> writeTagsToTarget(Stream& source, MemoryStream& destination, const ApiAudioTags& record) {
  auto set = tagSetWithRecord(source, record);
  if (!set) return std::unexpected(set.error());
  return saveWrittenTagSet(*set, destination);
}

OpResult<void> clearTagsToTarget(Stream& source, MemoryStream& destination) {
  auto set = clearedTagSet(source);
  if (!set) return std::unexpected(set.error());
  return saveClearedTagSet(*set, destination);
}

OpResult<std::optional<Bytes>> readCoverFromSource(Stream& source) {
  auto record = readTagsFromSource(source);
  if (!record) return std::unexpected(record.error());
  if (!record->image) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(record->image->data));
}

OpResult<std::optional<Bytes>> readCoverFromBytes(ByteSpan audio) {
  ViewStream source(audio);
  return readCoverFromSource(source);
}

OpResult<Bytes> writeCoverIntoBytes(Bytes audio, ByteSpan image) {
  ApiAudioTags cover;
  cover.image = ApiImage{Bytes(image.begin(), image.end()), std::nullopt, std::nullopt};
  OpResult<TagSet> set = [&] {
    ViewStream source(audio);
    return tagSetWithRecord(source, cover);
  }();
  if (!set) return failWith(messages::kWriteCover + set.error());
  // The tag set holds everything the save needs of the source.
  MemoryStream destination(std::move(audio));
  if (auto saved = saveWrittenTagSet(*set, destination); !saved) return failWith(messages::kWriteCover + saved.error());
  return destination.take();
}

}  // namespace tw
