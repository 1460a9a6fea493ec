// The operations on files named by a path. Reads go through the open file
// and touch only the bytes they need; writes lock the file, plan the new file
// over it and commit the plan (see file_commit.h), so the file is never held
// in memory.
#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/unique_fd.h"
#include "src/util/cores.h"
#include "src/util/file_commit.h"
#include "src/util/file_lock.h"
#include "src/util/messages.h"
#include "src/util/operations.h"
#include "src/util/path_access.h"

namespace tw {

namespace {

Error folderError() { return platform::systemFailure(platform::Call::Read, platform::isFolderCode()); }

/// `prefix` before the failure's text; its kind and system error stay.
std::unexpected<OpError> failWith(const char* prefix, const Error& error) {
  OpError failure;
  static_cast<Error&>(failure) = error;
  failure.message = prefix + error.message;
  return std::unexpected(std::move(failure));
}

/// A failure to open the file: the system's (from the open itself where the
/// call is not named), or else a path no system call can be given (one
/// holding a NUL byte).
std::unexpected<OpError> failToOpen(const char* prefix, const Error& error) {
  auto failure = failWith(prefix, error);
  OpError& e = failure.error();
  if (e.kind == ErrorKind::Unspecified) e.kind = ErrorKind::InvalidPath;
  if (e.kind == ErrorKind::Io && e.syscall == nullptr) e.syscall = "open";
  return failure;
}

/// Every failure of an operation on a path carries the path as given.
template <class T>
OpResult<T> onPath(const std::string& path, OpResult<T> result) {
  if (!result) result.error().path = path;
  return result;
}

}  // namespace

Result<FileSource> openForRead(const std::string& path) {
  auto file = openSharedForRead(path);
  if (!file) return std::unexpected(file.error());
  return FileSource::adopt(std::move(file->fd), file->info);
}

OpResult<WriteTarget> openForWrite(const std::string& path, FileSource::Mode mode, const char* prefix) {
  auto opened = openLocked(path, mode);
  if (!opened) return failToOpen(prefix, opened.error());
  auto place = resolvedPlace(path, opened->throughLink);
  if (!place) return failWith(prefix, place.error());
  if (mode == FileSource::Mode::ReadWrite) {
    auto recovered = recoverBeside(*place, opened->fd.get(), opened->info);
    if (!recovered) return failWith(prefix, recovered.error());
    // Something finished or dropped may have changed the file since the
    // lock's stat.
    if (*recovered) {
      auto info = platform::stat(opened->fd.get());
      if (!info) return failWith(prefix, info.error());
      opened->info = *info;
    }
  }
  auto file = FileSource::adopt(std::move(opened->fd), opened->info);
  if (!file) return failWith(prefix, file.error());
  return WriteTarget{std::move(*file), std::move(*place), opened->info};
}

namespace {

/// How a path write commits: synced to the disk, or (the caller's choice)
/// with the same journal and rename order but no sync.
Durability durabilityOf(const WriteOptions& options) {
  return options.durable ? Durability::Durable : Durability::Relaxed;
}

/// A commit's tail holds the file (and its lock) and its place until it has
/// run.
OpResult<CommitTail> keepingTarget(OpResult<CommitTail> committed, WriteTarget& target) {
  if (committed && committed->pending()) {
    committed->keep(std::move(target.file));
    committed->keep(std::move(target.place));
  }
  return committed;
}

/// Plans the change with `planner` and commits it; every commit failure
/// carries the save's prefix.
template <class Planner>
OpResult<CommitTail> planAndCommit(WriteTarget& target, Planner&& planner, const char* prefix, Durability durability) {
  auto committed = [&]() -> OpResult<CommitTail> {
    EditPlan plan(target.file);
    if (auto planned = planner(plan); !planned) return std::unexpected(std::move(planned.error()));
    auto tail = commitFile(target.place, target.file.fd(), target.info, target.file, plan, durability);
    if (!tail) return failWith(prefix, tail.error());
    return std::move(*tail);
  }();
  return keepingTarget(std::move(committed), target);
}

OpResult<ApiAudioTags> readTagsAt(const std::string& path) {
  auto source = openForRead(path);
  if (!source) return failToOpen(messages::kOpenFile, source.error());
  return readTagsFromSource(*source);
}

OpResult<CommitTail> writeTagsAt(const std::string& path, const ApiAudioTags& tags, Durability durability) {
  auto target = openForWrite(path, FileSource::Mode::ReadWrite, messages::kOpenFile);
  if (!target) return std::unexpected(target.error());
  return planAndCommit(
      *target, [&](EditPlan& plan) { return writeTagsToPlan(plan, tags); }, messages::kWriteToBuffer, durability);
}

OpResult<CommitTail> clearTagsAt(const std::string& path, Durability durability) {
  auto target = openForWrite(path, FileSource::Mode::ReadWrite, messages::kOpenFile);
  if (!target) return std::unexpected(target.error());
  return planAndCommit(*target, clearTagsToPlan, messages::kWriteAudioFile, durability);
}

OpResult<std::optional<Bytes>> readCoverImageAt(const std::string& path) {
  auto source = openForRead(path);
  if (!source) return failToOpen(messages::kReadFile, source.error());
  // Reading through the open file spares reading all of it, but a file that
  // cannot be read as a whole (a folder) still fails as a read of the file.
  if (source->isFolder()) return failWith(messages::kReadFile, folderError());
  return readCoverFromSource(*source);
}

OpResult<CommitTail> writeCoverImageAt(const std::string& path, ByteSpan image, Durability durability) {
  // Locked through a descriptor that can also replay a killed commit where
  // the file may be written; read-only otherwise, which the open for writing
  // below then refuses.
  auto target = openForWrite(path, FileSource::Mode::ReadWrite, messages::kReadFile);
  if (!target) target = openForWrite(path, FileSource::Mode::Read, messages::kReadFile);
  if (!target) return std::unexpected(target.error());
  if (target->file.isFolder()) return failWith(messages::kReadFile, folderError());
  UniqueFd writer;
  auto committed = [&]() -> OpResult<CommitTail> {
    EditPlan plan(target->file);
    if (auto written = writeCoverToPlan(plan, image); !written) return std::unexpected(written.error());

    // Opened for writing before the commit, without truncating: a file we may
    // not write fails here, and a path that vanished meanwhile is created.
    platform::OpenFlags flags;
    flags.access = platform::Access::Write;
    flags.creation = platform::Creation::OrCreate;
    flags.mode = 0666;
    auto fd = platform::open(path, flags);
    if (!fd) return failWith(messages::kWriteFile, fd.error());
    writer = UniqueFd(*fd);
    auto tail = commitFile(target->place, writer.get(), target->file, plan, durability);
    if (!tail) return failWith(messages::kWriteFile, tail.error());
    return std::move(*tail);
  }();
  if (committed && committed->pending()) committed->keep(std::move(writer));
  return keepingTarget(std::move(committed), *target);
}

}  // namespace

OpResult<ApiAudioTags> readTagsAtPath(const std::string& path) { return onPath(path, readTagsAt(path)); }

OpResult<CommitTail> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags, const WriteOptions& options) {
  return onPath(path, writeTagsAt(path, tags, durabilityOf(options)));
}

OpResult<CommitTail> clearTagsAtPath(const std::string& path, const WriteOptions& options) {
  return onPath(path, clearTagsAt(path, durabilityOf(options)));
}

OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string& path) {
  return onPath(path, readCoverImageAt(path));
}

OpResult<CommitTail> writeCoverImageAtPath(const std::string& path, ByteSpan image, const WriteOptions& options) {
  return onPath(path, writeCoverImageAt(path, image, durabilityOf(options)));
}

}  // namespace tw
