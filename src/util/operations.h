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

OpResult<ApiAudioTags> readTagsAtPath(const std::string& path);
OpResult<void> writeTagsAtPath(const std::string& path, const ApiAudioTags& tags);
OpResult<void> clearTagsAtPath(const std::string& path);

OpResult<ApiAudioTags> readTagsFromBytes(ByteSpan audio);
OpResult<Bytes> writeTagsToBytes(ByteSpan audio, const ApiAudioTags& tags);
OpResult<Bytes> clearTagsToBytes(ByteSpan audio);

OpResult<std::optional<Bytes>> readCoverImageFromBytes(ByteSpan audio);
OpResult<Bytes> writeCoverImageToBytes(ByteSpan audio, ByteSpan image);
OpResult<std::optional<Bytes>> readCoverImageAtPath(const std::string& path);
OpResult<void> writeCoverImageAtPath(const std::string& path, ByteSpan image);

}  // namespace tw
