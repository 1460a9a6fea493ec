// Reading a file's tag set: hand the source to its type's container.

#include <string>

#include "metadata/containers/container.h"
#include "metadata/metadata.h"

namespace tw {

Result<TagSet> readAudioFile(const ByteSource& source, std::optional<AudioFileType> type) {
  if (!type) return fail(ErrorKind::NotAudio, errors::kNoType);
  const ContainerOps* ops = containerOps(*type);
  if (!ops) return fail(ErrorKind::Unsupported, std::string(fileTypeName(*type)) + ": not supported yet");
  return ops->readTags(source, *type);
}

Result<TagSet> readPrimaryTag(const ByteSource& source, std::optional<AudioFileType> type) {
  if (!type) return fail(ErrorKind::NotAudio, errors::kNoType);
  const ContainerOps* ops = containerOps(*type);
  // Without a primary reader of its own the container reads everything, so the set may then hold
  // other tags as well.
  if (!ops || !ops->readPrimaryTag) return readAudioFile(source, type);
  TagSet set(*type);
  // The format is the primary one, so add returns a read failure instead of marking the tag
  // damaged. A file without the tag gives an empty set.
  if (auto added = set.add(primaryTagFormat(*type), ops->readPrimaryTag(source, *type)); !added)
    return std::unexpected(added.error());
  return set;
}

}  // namespace tw
