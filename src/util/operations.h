#pragma once
// The ten operations, each returning its result or why it failed.

#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "metadata/core/error.h"
#include "src/util/api_record.h"
#include "src/util/commit_tail.h"

namespace tw {

/// Why an operation failed: `message` is the text the caller sees (one of
/// messages.h, perhaps with a detail); `kind`, `systemError` and `syscall`
/// are those of the failure underneath; `path` is the path an operation on a
/// path was given, as given, and empty for the operations on bytes.
struct OpError : Error {
  std::string path;
};

template <class T>
using OpResult = std::expected<T, OpError>;

/// How a write on a path commits. Durable (the default): the journal, the
/// file and its folder are synced, so the old or the new file survives a
/// power cut. Not durable: nothing is synced, but the journal and the order
/// of the renames stay, so a killed process still leaves the old or the new
/// file; a power cut may leave either, or a file the system had not written.
struct WriteOptions {
  bool durable = true;
};

/// The writes on a path resolve with their commit's tail (commit_tail.h):
/// what a durable commit in place leaves to do after the call may settle.
/// Dropping it runs it.

/// The record of the file's primary tag, read through the open file.
OpResult<ApiAudioTags> readTagsAtPath(const std::string& path);
/// Applies the record to the primary tag and commits the whole new file
/// (through a temporary file renamed over the path, see file_commit.h).
OpResult<CommitTail> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags, const WriteOptions& options = {});
/// Empties the primary tag, writes the other tags back, commits the file.
OpResult<CommitTail> clearTagsAtPath(const std::string& path, const WriteOptions& options = {});

/// The same three on the bytes of a whole file; the bytes are never changed,
/// writes give the whole new file.
OpResult<ApiAudioTags> readTagsFromBytes(ByteSpan audio);
OpResult<Bytes> writeTagsToBytes(ByteSpan audio, const ApiAudioTags& tags);
OpResult<Bytes> clearTagsToBytes(ByteSpan audio);

/// The front cover's bytes, or none when the primary tag has no front cover.
OpResult<std::optional<Bytes>> readCoverImageFromBytes(ByteSpan audio);
/// The whole file with the image as its only front cover.
OpResult<Bytes> writeCoverImageToBytes(ByteSpan audio, ByteSpan image);
/// As the two above on a file named by a path; the write commits the file.
OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string& path);
OpResult<CommitTail> writeCoverImageAtPath(const std::string& path, ByteSpan image, const WriteOptions& options = {});

}  // namespace tw
