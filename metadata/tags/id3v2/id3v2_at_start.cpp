// The ID3v2 tag at the very start of a file (MPEG, AAC, and the containers
// that only remove it).

#include <algorithm>
#include <array>
#include <string_view>

#include "metadata/core/room_reuse.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::uint64_t kHeaderSize = 10;  // also the size of a footer
constexpr std::string_view kFooterSignature = "3DI";

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

Result<std::optional<Id3v2Header>> headerAtStart(const ByteSource& source, HeaderBytes& bytes) {
  if (source.size() < kHeaderSize) return std::optional<Id3v2Header>();
  if (auto s = source.readInto(0, bytes); !s) return std::unexpected(s.error());
  return parseId3v2Header(ByteView(ByteSpan(bytes)));
}

Result<std::optional<Id3v2Header>> headerAtStart(const ByteSource& source) {
  HeaderBytes bytes;
  return headerAtStart(source, bytes);
}

}  // namespace

Result<GenericTag> readId3v2At(const ByteSource& source, std::uint64_t offset, std::uint64_t length) {
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto tagBytes = source.view(offset, length, scratch);
  if (!tagBytes) return std::unexpected(tagBytes.error());
  return readId3v2(*tagBytes);
}

Result<std::optional<GenericTag>> readLeadingId3v2(const ByteSource& source) {
  auto header = headerAtStart(source);
  if (!header) return std::unexpected(header.error());
  if (!*header) return std::optional<GenericTag>();
  // Only the tag's own bytes, never the audio behind it; a tag claiming more
  // than the file holds is read as far as the file goes.
  const std::uint64_t tagLength = std::min<std::uint64_t>(kHeaderSize + std::uint64_t{(*header)->size}, source.size());
  auto tag = readId3v2At(source, 0, tagLength);
  if (!tag) return std::unexpected(tag.error());
  return std::optional<GenericTag>(std::move(*tag));
}

Result<std::uint64_t> leadingId3v2Length(const ByteSource& source) {
  HeaderBytes headerBytes;
  auto header = headerAtStart(source, headerBytes);
  if (!header) return std::unexpected(header.error());
  if (!*header) return 0;
  const std::uint64_t end = kHeaderSize + std::uint64_t{(*header)->size};
  // A footer counts only when all ten bytes are there and repeat the header
  // ("3DI" in place of "ID3"): a flag alone must never cost audio bytes.
  if ((*header)->claimsFooter() && source.has(end, kHeaderSize)) {
    HeaderBytes footer;
    if (auto s = source.readInto(end, footer); !s) return std::unexpected(s.error());
    const bool repeatsHeader = ByteView(ByteSpan(footer)).startsWith(0, kFooterSignature) &&
                               std::equal(footer.begin() + 3, footer.end(), headerBytes.begin() + 3);
    if (repeatsHeader) return end + kHeaderSize;
  }
  return end;
}

namespace {

/// The bytes the old tag takes in the file as it stands, never past its end.
Result<std::uint64_t> oldTagBytes(const ByteSource& file) {
  auto length = leadingId3v2Length(file);
  if (!length) return std::unexpected(length.error());
  return std::min(*length, file.size());
}

/// The old tag's body, behind its header and never past the file's end;
/// empty when the file starts with no tag.
Result<OldTagBody> oldBody(const ByteSource& file) {
  auto header = headerAtStart(file);
  if (!header) return std::unexpected(header.error());
  if (!*header) return OldTagBody{file, 0, 0};
  return OldTagBody{file, kHeaderSize, std::min(kHeaderSize + std::uint64_t{(*header)->size}, file.size())};
}

}  // namespace

Status writeLeadingId3v2(EditPlan& file, const GenericTag& tag, const SaveOptions& options) {
  auto old = oldTagBytes(file);
  if (!old) return std::unexpected(old.error());
  // A tag that gives no frame is an empty tag: saving it removes the old one.
  const Id3v2Frames frames(tag);
  if (frames.empty()) return file.remove(0, *old);

  auto body = oldBody(file);
  if (!body) return std::unexpected(body.error());
  auto padding = paddingInRoom(*old, kHeaderSize + frames.size(), *body, newTagPadding(options.preferredPadding));
  if (!padding) return std::unexpected(padding.error());
  auto rendered = assembleId3v2(frames, *padding);
  if (!rendered) return std::unexpected(rendered.error());
  return file.replace(0, *old, std::move(*rendered));
}

Status removeLeadingId3v2(EditPlan& file) {
  auto old = oldTagBytes(file);
  if (!old) return std::unexpected(old.error());
  return file.remove(0, *old);
}

}  // namespace tw
