/*
 * Reads and patches the whole primary tag of an audio file, given as a path or as bytes in memory.
 * Both kinds of read meet in readMetadataFromSource, and both kinds of write in
 * writeMetadataToPlan, which changes the tag set and records the result in an EditPlan. The path
 * write then commits that plan to the locked file, while the bytes write renders it into a new
 * buffer. Failures travel up as OpError values, and the public path functions add the path at the
 * very end.
 */
#include "src/util/metadata_operations.h"

#include "metadata/metadata.h"
#include "metadata/properties/audio_properties.h"
#include "src/util/apply_patch.h"
#include "src/util/cores.h"
#include "src/util/file_commit.h"
#include "src/util/messages.h"
#include "src/util/metadata_from_tag.h"
#include "src/util/path_access.h"

namespace tw {

namespace {

/// The caller's message before the failure's text; its kind and system error stay.
std::unexpected<OpError> failWith(std::string_view prefix, const Error& under,
                                  ErrorKind fallback = ErrorKind::Damaged) {
  OpError error;
  // Copies just the Error part; the path stays empty until onPath fills it in.
  static_cast<Error&>(error) = under;
  error.message = std::string(prefix) + under.message;
  // The fallback applies only where the failure named no kind of its own.
  if (error.kind == ErrorKind::Unspecified) error.kind = fallback;
  return std::unexpected(std::move(error));
}

/// The failure to open a file for a read, as the ten functions report it.
std::unexpected<OpError> failToOpen(const Error& under) {
  auto failure = failWith(messages::kOpenFile, under, ErrorKind::InvalidPath);
  // An I/O failure that names no system call is put down to the open itself.
  if (failure.error().kind == ErrorKind::Io && failure.error().syscall == nullptr) failure.error().syscall = "open";
  return failure;
}

template <class T>
OpResult<T> onPath(const std::string& path, OpResult<T> result) {
  if (!result) result.error().path = path;
  return result;
}

/// The tag set read as a write of the ten functions reads it (an empty
/// record changes nothing), with a primary tag, added when there was none.
OpResult<TagSet> readTagSet(const ByteSource& source) { return tagSetWithRecord(source, ApiAudioTags{}); }

OpResult<Metadata> readMetadataFromSource(const ByteSource& source, const MetadataReadOptions& options) {
  auto set = readTagSet(source);
  if (!set) return std::unexpected(std::move(set.error()));
  Metadata metadata;
  metadata.type = std::string(fileTypeName(set->type));
  // Without a primary tag, tags and pictures simply stay empty and the read goes on.
  if (const GenericTag* primary = set->find(primaryTagFormat(set->type))) {
    metadata.tags = propertiesOfTag(*primary);
    metadata.pictures = picturesOfTag(*primary, options.pictureData);
  }
  auto audio = readAudioProperties(source, set->type);
  if (!audio) {
    // The prefix is empty because the next line replaces the whole message; failWith is used here
    // for the kind and system error it carries over.
    auto failure = failWith("", audio.error());
    failure.error().message = messages::kReadAudioFile;
    return failure;
  }
  metadata.audio = std::move(*audio);
  return metadata;
}

// Changes nothing in the source itself: the outcome goes into the plan, and only in the last step,
// so a patch that fails is never saved.
OpResult<void> writeMetadataToPlan(EditPlan& plan, const MetadataPatch& patch) {
  auto set = readTagSet(plan.source());
  if (!set) return std::unexpected(std::move(set.error()));
  GenericTag* tag = set->find(primaryTagFormat(set->type));
  // No failure lies underneath, and the Unspecified fallback keeps failWith from marking this one
  // as Damaged.
  if (!tag) return failWith(messages::kNoPrimaryTag, Error{}, ErrorKind::Unspecified);
  // The tag pointer leads into the set, so the patch edits the set that is saved next.
  if (auto applied = applyPatch(patch, *tag); !applied) return failWith(messages::kWriteToBuffer, applied.error());
  return saveWrittenTagSet(*set, plan);
}

OpResult<Metadata> readMetadataAt(const std::string& path, const MetadataReadOptions& options) {
  auto source = openForRead(path);
  if (!source) return failToOpen(source.error());
  return readMetadataFromSource(*source, options);
}

OpResult<CommitTail> writeMetadataAt(const std::string& path, const MetadataPatch& patch,
                                     const WriteOptions& options) {
  auto target = openForWrite(path, FileSource::Mode::ReadWrite, messages::kOpenFile);
  // openForWrite has already put the prefix before its message, so the error passes on as it is.
  if (!target) return std::unexpected(std::move(target.error()));
  // The lambda bounds the plan's life: the plan refers to the target's file and must be gone
  // before that file is moved into the tail below.
  auto committed = [&]() -> OpResult<CommitTail> {
    EditPlan plan(target->file);
    if (auto planned = writeMetadataToPlan(plan, patch); !planned) return std::unexpected(std::move(planned.error()));
    const Durability durability = options.durable ? Durability::Durable : Durability::Relaxed;
    auto tail = commitFile(target->place, target->file.fd(), target->info, target->file, plan, durability);
    if (!tail) return failWith(messages::kWriteToBuffer, tail.error());
    return std::move(*tail);
  }();
  // The tail holds the file (and its lock) and its place until it has run.
  if (committed && committed->pending()) {
    committed->keep(std::move(target->file));
    committed->keep(std::move(target->place));
  }
  // When nothing is pending, the target still owns the file and its place, and releases them on
  // return.
  return committed;
}

}  // namespace

OpResult<Metadata> readMetadataAtPath(const std::string& path, const MetadataReadOptions& options) {
  return onPath(path, readMetadataAt(path, options));
}

OpResult<Metadata> readMetadataFromBytes(ByteSpan audio, const MetadataReadOptions& options) {
  return readMetadataFromSource(MemorySource(audio), options);
}

// Failures from opening, planning and committing all receive the path here.
OpResult<CommitTail> writeMetadataAtPath(const std::string& path, const MetadataPatch& patch, const WriteOptions& options) {
  return onPath(path, writeMetadataAt(path, patch, options));
}

OpResult<Bytes> writeMetadataToBytes(ByteSpan audio, const MetadataPatch& patch) {
  // The source is declared before the plan that reads from it, so it outlives the plan and is
  // still there when renderPlan runs.
  MemorySource source(audio);
  EditPlan plan(source);
  if (auto written = writeMetadataToPlan(plan, patch); !written) return std::unexpected(std::move(written.error()));
  return renderPlan(plan, messages::kWriteToBuffer);
}

}  // namespace tw
