// Saving a tag set: each tag goes to the writer of the type the file as
// planned so far has, so every writer sees what the writers before it left.

#include "metadata/containers/container.h"
#include "metadata/metadata.h"

namespace tw {

namespace {

Status saveOne(const GenericTag& tag, EditPlan& plan, const SaveOptions& options) {
  auto type = detectFileType(plan);
  if (!type) return std::unexpected(type.error());
  if (!*type) return fail(ErrorKind::NotAudio, errors::kNoType);
  if (!canHold(**type, tag.format)) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  const ContainerOps* ops = containerOps(**type);
  if (!ops) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  return ops->writeTag(plan, **type, tag, options);
}

}  // namespace

Status saveTags(const TagSet& set, EditPlan& plan, const SaveOptions& options) {
  for (const GenericTag& tag : set.tags) {
    // A damaged side tag is left exactly as it is.
    if (set.isDamaged(tag.format)) continue;
    if (auto s = saveOne(tag, plan, options); !s) return s;
  }
  return {};
}

}  // namespace tw
