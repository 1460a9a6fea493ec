// Writing an ID3v2.4 tag: header, frames, padding.

#include "metadata/tags/id3v2/id3v2_header.h"

#include "metadata/core/byte_writer.h"
#include "metadata/core/room_reuse.h"
#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_header.h"

namespace tw {

Status checkId3v2TagSize(std::uint64_t frameBytes, std::uint64_t paddingBytes) {
  if (frameBytes >= kId3v2SizeLimit || paddingBytes >= kId3v2SizeLimit - frameBytes)
    return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return {};
}

Id3v2Frames::Id3v2Frames(const GenericTag& tag) : frames_(id3v2FramesFromGeneric(tag)) {
  for (const auto& frame : frames_) bytes_ += 10 + static_cast<std::size_t>(frame.bodySize());
}

void Id3v2Frames::appendTo(ByteWriter& out) const {
  for (const auto& frame : frames_) {
    // A frame body past 2^28 cannot be sized; the tag-size check refuses it.
    out.text(frame.id).synchsafe32(static_cast<std::uint32_t>(frame.bodySize() & 0x0FFFFFFF)).u8(0).u8(frame.flags);
    out.bytes(frame.head).bytes(frame.tail);
  }
}

Bytes renderId3v2Frames(const GenericTag& tag) {
  const Id3v2Frames frames(tag);
  ByteWriter out(frames.size());
  frames.appendTo(out);
  return out.take();
}

Result<Bytes> assembleId3v2(const Id3v2Frames& frames, std::uint64_t padding) {
  if (auto ok = checkId3v2TagSize(frames.size(), padding); !ok) return std::unexpected(ok.error());
  const auto size = static_cast<std::uint32_t>(frames.size() + padding);
  ByteWriter out(10 + std::size_t{size});
  // Version 2.4.0, no flags: no unsynchronisation, extended header or footer.
  out.text("ID3").u8(4).u8(0).u8(0).synchsafe32(size);
  frames.appendTo(out);
  out.zeros(static_cast<std::size_t>(padding));
  return out.take();
}

Result<Bytes> renderId3v2(const GenericTag& tag, const SaveOptions& options) {
  // A tag that gives no frame (no items, or none the format can store) is
  // an empty tag: no bytes, so saving it removes the old one.
  const Id3v2Frames frames(tag);
  if (frames.empty()) return Bytes{};
  return assembleId3v2(frames, newTagPadding(options.preferredPadding));
}

}  // namespace tw
