// Saving a tag set: each tag goes to the writer of the type the current bytes
// have, so every writer sees what the writers before it left.

#include "metadata/containers/container.h"
#include "metadata/metadata.h"

namespace tw {

namespace {

Status saveOne(const GenericTag& tag, MemoryStream& destination, const SaveOptions& options) {
  if (auto s = destination.seek(0); !s) return s;
  auto type = detectFileType(destination);
  if (!type) return std::unexpected(type.error());
  if (!*type) return fail(errors::kNoType);
  if (!canHold(**type, tag.format)) return fail(errors::kUnsupportedTag);
  const ContainerOps* ops = containerOps(**type);
  if (!ops) return fail(errors::kUnsupportedTag);
  return ops->writeTag(destination.bytes(), **type, tag, options);
}

}  // namespace

Status saveTags(const TagSet& set, MemoryStream& destination, const SaveOptions& options) {
  for (const GenericTag& tag : set.tags) {
    if (auto s = saveOne(tag, destination, options); !s) return s;
  }
  return destination.seek(0);
}

}  // namespace tw
