// The operations on files named by a path. Reads go through the open file
// and touch only the bytes they need; writes compute the whole new file in
// memory and then commit it (see file_commit.h).
#include <fcntl.h>

#include <cerrno>

#include "metadata/core/stream.h"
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

/// The two handles of a write or clear: the source the tags are read from
/// and the read-write destination, both opened before anything is read, so
/// that a file we may not write fails before any work is done.
struct OpenedForRewrite {
  FileStream source;
  FileStream destination;
};

OpResult<OpenedForRewrite> openForRewrite(const std::string& path) {
  auto source = FileStream::open(path, FileStream::Mode::Read);
  if (!source) return failWith(messages::kOpenFile, source.error());
  auto destination = FileStream::open(path, FileStream::Mode::ReadWrite);
  if (!destination) return failWith(messages::kOpenFile, destination.error());
  return OpenedForRewrite{std::move(*source), std::move(*destination)};
}

/// Saves the tag set into an in-memory copy of the destination and commits
/// that copy to the path; every failure carries the save's prefix.
OpResult<void> saveAndCommit(const std::string& path, const TagSet& set, FileStream& destination,
                             OpResult<void> (*save)(const TagSet&, MemoryStream&), const char* prefix) {
  auto current = readToEnd(destination);
  if (!current) return failWith(prefix, current.error());
  MemoryStream copy(std::move(*current));
  if (auto saved = save(set, copy); !saved) return saved;
  if (auto committed = commitFile(path, destination.fd(), copy.bytes()); !committed)
    return failWith(prefix, committed.error());
  return {};
}

/// The whole content of the file, for the cover operations.
OpResult<Bytes> readWholeFile(const std::string& path) {
  auto file = FileStream::open(path, FileStream::Mode::Read);
  if (!file) return failWith(messages::kReadFile, file.error());
  auto bytes = readToEnd(*file);
  if (!bytes) return failWith(messages::kReadFile, bytes.error());
  return std::move(*bytes);
}

}  // namespace

OpResult<ApiAudioTags> readTagsAtPath(const std::string& path) {
  auto source = FileStream::open(path, FileStream::Mode::Read);
  if (!source) return failWith(messages::kOpenFile, source.error());
  return readTagsFromSource(*source);
}

OpResult<void> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags) {
  auto files = openForRewrite(path);
  if (!files) return std::unexpected(files.error());
  auto set = tagSetWithRecord(files->source, tags);
  if (!set) return std::unexpected(set.error());
  return saveAndCommit(path, *set, files->destination, saveWrittenTagSet, messages::kWriteToBuffer);
}

OpResult<void> clearTagsAtPath(const std::string& path) {
  auto files = openForRewrite(path);
  if (!files) return std::unexpected(files.error());
  auto set = clearedTagSet(files->source);
  if (!set) return std::unexpected(set.error());
  return saveAndCommit(path, *set, files->destination, saveClearedTagSet, messages::kWriteAudioFile);
}

OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string& path) {
  auto source = FileStream::open(path, FileStream::Mode::Read);
  if (!source) return failWith(messages::kReadFile, source.error());
  // Reading through the open file spares reading all of it, but a file that
  // cannot be read as a whole (a folder) still fails as a read of the file.
  if (auto length = source->length(); !length) return failWith(messages::kReadFile, length.error());
  return readCoverFromSource(*source);
}

OpResult<void> writeCoverImageAtPath(const std::string& path, ByteSpan image) {
  auto audio = readWholeFile(path);
  if (!audio) return std::unexpected(audio.error());
  auto changed = writeCoverIntoBytes(std::move(*audio), image);
  if (!changed) return std::unexpected(changed.error());

  // Opened for writing before the commit, without truncating: a file we may
  // not write fails here, and a path that vanished meanwhile is created.
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return failWith(messages::kWriteFile, Error{errors::os(errno)});
  UniqueFd target(fd);
  if (auto committed = commitFile(path, target.get(), *changed); !committed)
    return failWith(messages::kWriteFile, committed.error());
  return {};
}

}  // namespace tw
