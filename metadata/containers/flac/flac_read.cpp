// Reading the tag set of a FLAC file.

#include <optional>

#include "metadata/containers/flac/flac_blocks.h"
#include "metadata/containers/flac/flac_container.h"
#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/vorbis/flac_picture.h"
#include "metadata/tags/vorbis/vorbis_comment.h"

namespace tw {

Result<TagSet> readFlacTags(const ByteSource& source, AudioFileType type) {
  TagSet set(type);
  if (auto added = set.add(TagFormat::Id3v2, readLeadingId3v2(source)); !added)
    return std::unexpected(added.error());
  auto streamOffset = leadingId3v2Length(source);
  if (!streamOffset) return std::unexpected(streamOffset.error());
  auto metadata = readFlacBlocks(source, *streamOffset);
  if (!metadata) return std::unexpected(metadata.error());

  std::optional<GenericTag> comment;
  std::vector<TagPicture> pictures;
  // Each body is parsed before the next one is read into the same memory.
  ScratchBuffer scratch = ScratchBuffer::borrow();
  for (const FlacBlock& block : metadata->blocks) {
    // A stream holds one VORBIS_COMMENT block; any further one is passed over.
    bool isComment = block.is(FlacBlockType::VorbisComment) && !comment;
    if (!isComment && !block.is(FlacBlockType::Picture)) continue;
    if (!source.has(block.bodyOffset(), block.length)) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    auto body = source.view(block.bodyOffset(), block.length, scratch);
    if (!body) return std::unexpected(body.error());
    if (isComment) {
      auto tag = readVorbisComment(*body);
      if (!tag) return std::unexpected(tag.error());
      comment = std::move(*tag);
      continue;
    }
    auto picture = parseFlacPicture(*body);
    if (picture) {
      pictures.push_back(std::move(*picture));
    } else if (picture.error().kind == ErrorKind::TooLarge) {
      return std::unexpected(picture.error());
    }
    // Any other broken PICTURE block is passed over, as other readers do.
  }
  if (!comment && pictures.empty()) return set;
  GenericTag tag = comment ? std::move(*comment) : GenericTag(TagFormat::VorbisComment);
  // Pictures held as comment fields come first; PICTURE blocks follow in order.
  for (TagPicture& picture : pictures) tag.pictures.push_back(std::move(picture));
  set.insert(std::move(tag));
  return set;
}

}  // namespace tw
