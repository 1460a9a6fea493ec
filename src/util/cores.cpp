/*
 * Chains the tag operations over a ByteSource: detect the type, read the tag set, change its
 * primary tag, save the set into an EditPlan. The first step that fails ends the chain, and its
 * error comes back as an OpError carrying this API's message. The source is only read here;
 * changes go to the plan, which renderPlan turns into bytes.
 */
#include "src/util/cores.h"

#include "metadata/metadata.h"
#include "src/util/apply_record.h"
#include "src/util/messages.h"
#include "src/util/record_from_tag.h"

namespace tw {

namespace {

/// A failure with the caller's message in place of the component's text; it
/// keeps the kind of the failure underneath (`fallback` where that has none).
std::unexpected<OpError> failWith(std::string message, const Error& under, ErrorKind fallback = ErrorKind::Damaged) {
  OpError error;
  error.message = std::move(message);
  // An Io failure stays Io and keeps its system error and call; one of kind Unspecified becomes
  // Damaged unless the caller passes another fallback.
  error.kind = under.kind == ErrorKind::Unspecified ? fallback : under.kind;
  error.systemError = under.systemError;
  error.syscall = under.syscall;
  return std::unexpected(std::move(error));
}

/// A failure met while reading the source: the system call of an Io failure
/// whose call is not named can only have been a read.
std::unexpected<OpError> failToRead(const char* message, const Error& under) {
  auto failure = failWith(message, under);
  if (failure.error().kind == ErrorKind::Io && failure.error().syscall == nullptr) failure.error().syscall = "read";
  return failure;
}

/// Detection and reading; the component's own texts are replaced by the
/// fixed messages.
OpResult<TagSet> readTagSet(const ByteSource& source, bool primaryOnly = false) {
  auto type = detectFileType(source);
  if (!type) return failToRead(messages::kGuessFileType, type.error());
  // Only readTagsFromSource asks for the primary tag alone. The callers whose set is saved later
  // take the full read.
  auto set = primaryOnly ? readPrimaryTag(source, *type) : readAudioFile(source, *type);
  if (!set) return failToRead(messages::kReadAudioFile, set.error());
  return std::move(*set);
}

}  // namespace

OpResult<ApiAudioTags> readTagsFromSource(const ByteSource& source) {
  // The record is made from the primary tag alone.
  auto set = readTagSet(source, true);
  if (!set) return std::unexpected(set.error());
  return recordFromTagSet(std::move(*set));
}

OpResult<TagSet> tagSetWithRecord(const ByteSource& source, const ApiAudioTags& record) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(set.error());
  const TagFormat primary = primaryTagFormat(set->type);
  if (!set->find(primary)) set->insert(GenericTag(primary));
  // Looked up after the insert, so one check serves both a tag that was read and one just added.
  GenericTag* tag = set->find(primary);
  // No component failed here, so a blank Error is passed; with Unspecified as the fallback too,
  // the kind stays Unspecified instead of turning into Damaged.
  if (!tag) return failWith(messages::kNoPrimaryTag, Error{}, ErrorKind::Unspecified);
  applyRecord(record, *tag);
  return std::move(*set);
}

OpResult<TagSet> clearedTagSet(const ByteSource& source) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(set.error());
  // Only the primary format's tag is emptied; other tags in the set stay as read.
  set->insert(GenericTag(primaryTagFormat(set->type)));
  return std::move(*set);
}

OpResult<void> saveWrittenTagSet(const TagSet& set, EditPlan& plan) {
  // Unlike a read failure, a save failure keeps the component's text, after the fixed prefix.
  if (auto saved = saveTags(set, plan, SaveOptions{}); !saved)
    return failWith(messages::kWriteToBuffer + saved.error().message, saved.error());
  return {};
}

OpResult<void> saveClearedTagSet(const TagSet& set, EditPlan& plan) {
  if (auto saved = saveTags(set, plan, SaveOptions{}); !saved)
    return failWith(messages::kWriteAudioFile + saved.error().message, saved.error());
  return {};
}

OpResult<void> writeTagsToPlan(EditPlan& plan, const ApiAudioTags& record) {
  // A failure to read returns before the plan is given to saveTags.
  auto set = tagSetWithRecord(plan.source(), record);
  if (!set) return std::unexpected(set.error());
  return saveWrittenTagSet(*set, plan);
}

OpResult<void> clearTagsToPlan(EditPlan& plan) {
  auto set = clearedTagSet(plan.source());
  if (!set) return std::unexpected(set.error());
  return saveClearedTagSet(*set, plan);
}

OpResult<std::optional<Bytes>> readCoverFromSource(const ByteSource& source) {
  auto record = readTagsFromSource(source);
  if (!record) return std::unexpected(record.error());
  // A missing cover is a success holding nullopt, so callers must check both layers.
  if (!record->image) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(record->image->data));
}

OpResult<void> writeCoverToPlan(EditPlan& plan, ByteSpan image) {
  ApiAudioTags cover;
  // The span is only a view, so its bytes are copied into the record. The image is the one field
  // set.
  cover.image = ApiImage{Bytes(image.begin(), image.end()), std::nullopt, std::nullopt};
  auto written = writeTagsToPlan(plan, cover);
  // Prefixes stack: a failed save reads "Failed to write cover image to buffer: Failed to write
  // audio to buffer: ..." and then the component's text.
  if (!written) return failWith(messages::kWriteCover + written.error().message, written.error());
  return {};
}

OpResult<Bytes> renderPlan(const EditPlan& plan, const char* prefix) {
  auto bytes = plan.render();
  // The caller's prefix leads the message, so it must not be null.
  if (!bytes) return failWith(prefix + bytes.error().message, bytes.error());
  return std::move(*bytes);
}

}  // namespace tw
