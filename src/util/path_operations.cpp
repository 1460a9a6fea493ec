// The operations on files named by a path. Reads go through the open file
// and touch only the bytes they need; writes plan the new file over the open
// file and commit the plan (see file_commit.h), so the file is never held in
// memory.
#include <fcntl.h>

#include <cerrno>

#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/core/unique_fd.h"
#include "src/util/cores.h"
#include "src/util/file_commit.h"
#include "src/util/messages.h"
#include "src/util/operations.h"

namespace tw {

namespace {

std::unexpected<std::string> failWith(const char* prefix, const Error& error) {
  return std::unexpected(prefix + error.message);
}

/// Opens the file of a write or clear for reading and writing before anything
/// is read, so that a file we may not write fails before any work is done.
OpResult<FileSource> openForRewrite(const std::string& path) {
  auto file = FileSource::open(path, FileSource::Mode::ReadWrite);
  if (!file) return failWith(messages::kOpenFile, file.error());
  return std::move(*file);
}

/// Plans the change with `plan` and commits it; every commit failure carries
/// the save's prefix.
template <class Planner>
OpResult<void> planAndCommit(const std::string& path, const FileSource& file, Planner&& planner, const char* prefix) {
  EditPlan plan(file);
  if (auto planned = planner(plan); !planned) return planned;
  if (auto committed = commitFile(path, file.fd(), file, plan); !committed) return failWith(prefix, committed.error());
  return {};
}

}  // namespace

OpResult<ApiAudioTags> readTagsAtPath(const std::string& path) {
  auto source = FileSource::open(path, FileSource::Mode::Read);
  if (!source) return failWith(messages::kOpenFile, source.error());
  return readTagsFromSource(*source);
}

OpResult<void> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags) {
  auto file = openForRewrite(path);
  if (!file) return std::unexpected(file.error());
  return planAndCommit(
      path, *file, [&](EditPlan& plan) { return writeTagsToPlan(plan, tags); }, messages::kWriteToBuffer);
}

OpResult<void> clearTagsAtPath(const std::string& path) {
  auto file = openForRewrite(path);
  if (!file) return std::unexpected(file.error());
  return planAndCommit(path, *file, clearTagsToPlan, messages::kWriteAudioFile);
}

OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string& path) {
  auto source = FileSource::open(path, FileSource::Mode::Read);
  if (!source) return failWith(messages::kReadFile, source.error());
  // Reading through the open file spares reading all of it, but a file that
  // cannot be read as a whole (a folder) still fails as a read of the file.
  if (source->isFolder()) return failWith(messages::kReadFile, Error{errors::os(EISDIR)});
  return readCoverFromSource(*source);
}

OpResult<void> writeCoverImageAtPath(const std::string& path, ByteSpan image) {
  auto source = FileSource::open(path, FileSource::Mode::Read);
  if (!source) return failWith(messages::kReadFile, source.error());
  if (source->isFolder()) return failWith(messages::kReadFile, Error{errors::os(EISDIR)});
  EditPlan plan(*source);
  if (auto written = writeCoverToPlan(plan, image); !written) return std::unexpected(written.error());

  // Opened for writing before the commit, without truncating: a file we may
  // not write fails here, and a path that vanished meanwhile is created.
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return failWith(messages::kWriteFile, Error{errors::os(errno)});
  UniqueFd target(fd);
  if (auto committed = commitFile(path, target.get(), *source, plan); !committed)
    return failWith(messages::kWriteFile, committed.error());
  return {};
}

}  // namespace tw
