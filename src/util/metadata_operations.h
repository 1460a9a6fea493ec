#pragma once
// The four whole-tag operations: every property and picture of the primary
// tag with the audio properties, and the patch that replaces or removes
// single keys. Messages and commits are those of readTags and writeTags.

#include <string>

#include "common/bytes.h"
#include "src/util/metadata_record.h"
#include "src/util/operations.h"

namespace tw {

OpResult<Metadata> readMetadataAtPath(const std::string& path, const MetadataReadOptions& options);
OpResult<Metadata> readMetadataFromBytes(ByteSpan audio, const MetadataReadOptions& options);
/// Applies the patch to the primary tag (adding one when there is none) and
/// commits the file as writeTags does.
OpResult<CommitTail> writeMetadataAtPath(const std::string& path, const MetadataPatch& patch,
                                   const WriteOptions& options = {});
/// The whole new file.
OpResult<Bytes> writeMetadataToBytes(ByteSpan audio, const MetadataPatch& patch);

}  // namespace tw
