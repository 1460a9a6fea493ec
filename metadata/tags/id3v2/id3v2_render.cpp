// Writing an ID3v2.4 tag: header, frames, padding.

#include "metadata/tags/id3v2/id3v2_render.h"

#include "metadata/core/byte_writer.h"
#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_header.h"

namespace tw {

Status checkId3v2TagSize(std::uint64_t frameBytes, std::uint64_t paddingBytes) {
  if (frameBytes >= kId3v2SizeLimit || paddingBytes >= kId3v2SizeLimit - frameBytes)
    return fail(errors::kTooMuchData);
  return {};
}

Result<Bytes> renderId3v2(const GenericTag& tag, const SaveOptions& options) {
  // A tag that gives no frame (no items, or none the format can store) is
  // an empty tag: no bytes, so saving it removes the old one.
  const auto frames = id3v2FramesFromGeneric(tag);
  if (frames.empty()) return Bytes{};
  std::uint64_t frameBytes = 0;
  for (const auto& frame : frames) frameBytes += 10 + frame.bodySize();
  const std::uint64_t padding = options.preferredPadding.value_or(0);
  if (auto ok = checkId3v2TagSize(frameBytes, padding); !ok) return std::unexpected(ok.error());

  const auto size = static_cast<std::uint32_t>(frameBytes + padding);
  ByteWriter out(10 + size);
  // Version 2.4.0, no flags: no unsynchronisation, extended header or footer.
  out.text("ID3").u8(4).u8(0).u8(0).synchsafe32(size);
  for (const auto& frame : frames) {
    out.text(frame.id).synchsafe32(static_cast<std::uint32_t>(frame.bodySize())).u8(0).u8(frame.flags);
    out.bytes(frame.head).bytes(frame.tail);
  }
  out.zeros(static_cast<std::size_t>(padding));
  return out.take();
}

}  // namespace tw
