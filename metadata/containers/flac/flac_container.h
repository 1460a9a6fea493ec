#pragma once
// Native FLAC: an optional ID3v2 tag in front, "fLaC", the metadata blocks
// and the audio frames. The Vorbis comment lives in a VORBIS_COMMENT block
// and each picture in a PICTURE block; an ID3v2 tag in front is read and
// removed on every save, never written.

#include "metadata/containers/container.h"

namespace tw {

extern const ContainerOps kFlacContainer;

/// The tag set: the leading ID3v2 tag, if any, then the Vorbis comment with
/// the pictures of the PICTURE blocks (present when either kind of block is).
Result<TagSet> readFlacTags(const ByteSource& source, AudioFileType type);

/// Writes a Vorbis comment tag into the metadata blocks, or removes the
/// leading ID3v2 tag for an ID3v2 tag; every other format is refused.
Status writeFlacTag(EditPlan& plan, AudioFileType type, const GenericTag& tag, const SaveOptions& options);

}  // namespace tw
