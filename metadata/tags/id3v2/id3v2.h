#pragma once
// ID3v2: reading versions 2.2, 2.3 and 2.4 into a GenericTag and rendering a
// GenericTag as a version 2.4 tag.

#include <cstdint>
#include <optional>

#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/error.h"
#include "metadata/tags/id3v2/id3v2_header.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/edit_plan.h"
#include "metadata/tag_model.h"
#include "metadata/tags/id3v2/id3v2_convert.h"

namespace tw {

/// Converts a whole tag (header included) into a GenericTag.
Result<GenericTag> readId3v2(ByteView tag);

/// Renders an ID3v2.4 tag: header, frames, padding. A tag that gives no
/// frame gives no bytes. Fails with the too-much-data text when frames and
/// padding reach 2^28.
Result<Bytes> renderId3v2(const GenericTag& tag, const SaveOptions& options);

/// The frames of the version 2.4 tag built from a GenericTag, measured but
/// not yet written: assembleId3v2 writes them once, into the whole tag, so
/// a cover is copied once. They view into `tag`, which must outlive them.
class Id3v2Frames {
 public:
  explicit Id3v2Frames(const GenericTag& tag);
  /// The bytes the frames take, headers included.
  std::size_t size() const { return bytes_; }
  /// True when the tag gives no frame.
  bool empty() const { return frames_.empty(); }
  /// Appends every frame, header and body, to `out`.
  void appendTo(ByteWriter& out) const;

 private:
  std::vector<Id3v2OutFrame> frames_;
  std::size_t bytes_ = 0;
};

/// The frames of the version 2.4 tag alone; empty when the tag gives none.
Bytes renderId3v2Frames(const GenericTag& tag);
/// Header, `frames` and `padding` zero bytes in one allocation; fails as
/// renderId3v2 does.
Result<Bytes> assembleId3v2(const Id3v2Frames& frames, std::uint64_t padding);

/// The ID3v2 tag in [offset, offset + length) of a source (a range the
/// caller has checked lies in it), read as a whole tag.
Result<GenericTag> readId3v2At(const ByteSource& source, std::uint64_t offset, std::uint64_t length);

/// The ID3v2 tag at the very start of a stream, if there is one.
Result<std::optional<GenericTag>> readLeadingId3v2(const ByteSource& source);

/// The bytes the ID3v2 tag at the very start of a stream takes: the header,
/// the body and, when its header claims one and the "3DI" signature really
/// follows the body, the 10-byte footer; 0 without a tag. Reads only those
/// few bytes, so a false footer flag never costs the audio behind the tag.
/// The length may pass the end of a truncated source.
Result<std::uint64_t> leadingId3v2Length(const ByteSource& source);

/// Writes the tag at the start of the planned file in place of the one
/// there (an empty tag removes it). When the new frames fit in the old tag's
/// bytes, the new tag keeps their size and its padding takes up the
/// difference, so nothing behind it moves, as long as that padding stays
/// within 64 KiB more than the old tag's own padding; otherwise the tag gets
/// the preferred padding.
Status writeLeadingId3v2(EditPlan& file, const GenericTag& tag, const SaveOptions& options);
/// Removes the ID3v2 tag at the start of the planned file, if there is one.
Status removeLeadingId3v2(EditPlan& file);

}  // namespace tw
