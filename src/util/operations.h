#pragma once
// The ten operations, each returning its result or the message the caller sees.

#include <expected>
#include <optional>
#include <string>

#include "metadata/core/bytes.h"
#include "src/util/api_record.h"

namespace tw {

template <class T>
using OpResult = std::expected<T, std::string>;

/// The record of the file's primary tag, read through the open file.
OpResult<ApiAudioTags> readTagsAtPath(const std::string& path);
/// Applies the record to the primary tag and commits the whole new file
/// (through a temporary file renamed over the path, see file_commit.h).
OpResult<void> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags);
/// Empties the primary tag, writes the other tags back, commits the file.
OpResult<void> clearTagsAtPath(const std::string& path);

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
OpResult<void> writeCoverImageAtPath(const std::string& path, ByteSpan image);

}  // namespace tw
