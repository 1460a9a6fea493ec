// Writing the Vorbis comment and pictures of a FLAC file into its metadata
// blocks.
//
// Every VORBIS_COMMENT and PICTURE block goes, and so does every PADDING
// block but a final one. The new blocks (one VORBIS_COMMENT block when the
// tag gives a field, then one PICTURE block per picture) take the place of
// the first block removed, or follow STREAMINFO when none was.
//
// When the new blocks fit in the bytes the removed blocks and the final
// PADDING block took, the final PADDING block grows or shrinks by the
// difference so the audio frames stay where they are and the save commits in
// place; kept blocks between the replaced ones are written again in that
// range, byte for byte. That holds while the padding left grows by at most
// 64 KiB over the old final padding (see room_reuse.h). Otherwise a final PADDING block stays as
// it is, and a stream without one gets a PADDING block of the preferred size
// after its last block.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "metadata/containers/flac/flac_blocks.h"
#include "metadata/containers/flac/flac_container.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/room_reuse.h"
#include "metadata/core/utf8.h"
#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/vorbis/flac_picture.h"
#include "metadata/tags/vorbis/vorbis_comment.h"

namespace tw {

namespace {

/// Padding a save may leave behind to keep the audio in place, when the old
/// final PADDING block was smaller than this.
/// Kept blocks a save copies to keep the audio in place; past this it moves
/// the audio instead.
constexpr std::uint64_t kMaxRewrittenBlockBytes = 4 * 1024 * 1024;

/// The vendor string of a VORBIS_COMMENT block when it is UTF-8, reading only
/// the vendor; none when the block cannot hold one.
Result<std::string> vendorOfBlock(const ByteSource& file, const FlacBlock& block) {
  if (block.length < 4) return std::string();
  auto length = file.read(block.bodyOffset(), 4);
  if (!length) return std::unexpected(length.error());
  std::uint32_t n = *ByteView(*length).u32le(0);
  if (n > block.length - 4) return std::string();
  auto vendor = file.read(block.bodyOffset() + 4, n);
  if (!vendor) return std::unexpected(vendor.error());
  if (!isValidUtf8(*vendor)) return std::string();
  return std::string(vendor->begin(), vendor->end());
}

/// The vendor a new VORBIS_COMMENT block carries: the old block's, else the
/// tag's first encoder text, else none.
Result<std::string> vendorToWrite(const ByteSource& file, const FlacMetadata& metadata, const GenericTag& tag) {
  for (const FlacBlock& block : metadata.blocks)
    if (block.is(FlacBlockType::VorbisComment)) return vendorOfBlock(file, block);
  const std::string* encoder = firstTextOf(tag, Key::Encoder);
  if (!encoder || !isValidUtf8(*encoder)) return std::string();
  return *encoder;
}

void appendBlock(Bytes& out, FlacBlockType type, bool last, ByteSpan body) {
  Bytes header = flacBlockHeader(type, last, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
}

/// Room set aside for the new blocks before they are laid out: the bytes
/// they may end up sharing with the kept blocks and the padding (so reusing
/// the room copies nothing again), within a bound. Memory set aside and not
/// written is never touched.
constexpr std::uint64_t kMaxReservedBytes = 2 * std::uint64_t{kMaxFlacBlockLength};

/// The new VORBIS_COMMENT and PICTURE blocks, none with the last-block flag,
/// in a buffer with room for `reserve` bytes. Each picture is written
/// straight into it.
Result<Bytes> renderNewBlocks(const GenericTag& tag, std::string_view vendor, std::uint64_t reserve) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(std::min(reserve, kMaxReservedBytes)));
  std::vector<std::string> fields = vorbisTextFields(tag);
  if (!fields.empty()) {
    auto body = renderVorbisComment(vendor, fields, false);
    if (!body) return std::unexpected(body.error());
    if (body->size() > kMaxFlacBlockLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    appendBlock(out, FlacBlockType::VorbisComment, false, *body);
  }
  for (const TagPicture& picture : tag.pictures) {
    const std::size_t headerAt = out.size();
    Bytes header = flacBlockHeader(FlacBlockType::Picture, false, 0);
    out.insert(out.end(), header.begin(), header.end());
    if (auto s = appendFlacPicture(out, picture); !s) return std::unexpected(s.error());
    const std::size_t bodySize = out.size() - headerAt - kFlacBlockHeaderSize;
    if (bodySize > kMaxFlacBlockLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    header = flacBlockHeader(FlacBlockType::Picture, false, static_cast<std::uint32_t>(bodySize));
    std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(headerAt));
  }
  return out;
}

Bytes paddingBlock(std::uint32_t length) {
  Bytes out = flacBlockHeader(FlacBlockType::Padding, true, length);
  out.resize(out.size() + length, 0);
  return out;
}

/// What a save does with the blocks it walked.
struct BlockPlan {
  const FlacMetadata& metadata;
  /// Blocks that go: VORBIS_COMMENT, PICTURE, PADDING but the final one.
  std::vector<bool> removed;
  std::optional<std::size_t> firstRemoved;
  bool finalPadding = false;

  explicit BlockPlan(const FlacMetadata& m) : metadata(m), removed(m.blocks.size(), false) {
    const std::size_t last = m.blocks.size() - 1;
    finalPadding = last > 0 && m.blocks[last].is(FlacBlockType::Padding);
    for (std::size_t i = 1; i < m.blocks.size(); ++i) {
      const FlacBlock& b = m.blocks[i];
      removed[i] = b.is(FlacBlockType::VorbisComment) || b.is(FlacBlockType::Picture) ||
                   (b.is(FlacBlockType::Padding) && i != last);
      if (removed[i] && !firstRemoved) firstRemoved = i;
    }
  }
  /// Where the new blocks go.
  std::uint64_t newBlocksOffset() const {
    return firstRemoved ? metadata.blocks[*firstRemoved].offset : metadata.blocks[0].end();
  }
};

/// The new bytes from newBlocksOffset on, when the new blocks fit before the
/// end of the metadata with the final PADDING block taking up the rest; none
/// when they do not fit or the padding left would be too large. They end
/// inside the old final padding's body (or at the end of the metadata), and
/// replace as many bytes as they are. The new blocks come first in them, so
/// they are taken from `newBlocks`, which is left empty; when none are
/// returned `newBlocks` is kept.
Result<std::optional<Bytes>> reusedRoom(const ByteSource& file, const BlockPlan& plan, Bytes& newBlocks) {
  const FlacMetadata& m = plan.metadata;
  const std::size_t last = m.blocks.size() - 1;
  const std::uint64_t start = plan.newBlocksOffset();
  const std::uint64_t room = m.end() - start;

  std::uint64_t kept = 0;
  for (std::size_t i = 1; i < m.blocks.size(); ++i) {
    const FlacBlock& b = m.blocks[i];
    if (b.offset < start || plan.removed[i] || (plan.finalPadding && i == last)) continue;
    kept += b.size();
  }
  const std::uint64_t needed = newBlocks.size() + kept + kFlacBlockHeaderSize;
  if (kept > kMaxRewrittenBlockBytes || needed > room) return std::nullopt;
  const std::uint64_t padding = room - needed;
  const std::uint64_t oldPadding = plan.finalPadding ? m.blocks[last].length : 0;
  if (!mayKeepRoom(padding, oldPadding) || padding > kMaxFlacBlockLength) return std::nullopt;

  // The first block walked from `start` on is the first removed one, so the
  // new blocks lead whether or not a block was removed.
  Bytes out = std::move(newBlocks);
  newBlocks.clear();
  out.reserve(static_cast<std::size_t>(room));
  for (std::size_t i = 1; i < m.blocks.size(); ++i) {
    const FlacBlock& b = m.blocks[i];
    if (b.offset < start || (plan.finalPadding && i == last)) continue;
    if (plan.removed[i]) continue;
    auto body = readFlacBlockBody(file, b);
    if (!body) return std::unexpected(body.error());
    Bytes header = flacBlockHeader(b.type, false, b.length);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body->begin(), body->end());
  }
  Bytes header = flacBlockHeader(FlacBlockType::Padding, true, static_cast<std::uint32_t>(padding));
  out.insert(out.end(), header.begin(), header.end());
  // The new padding ends where the old final one did, so its body from the
  // start of the old body on is the old body's zero bytes, left where they
  // are; only the zeros before that are new.
  const std::uint64_t oldBody = plan.finalPadding ? m.blocks[last].bodyOffset() : m.end();
  const std::uint64_t newBody = start + out.size();
  if (newBody < oldBody) out.resize(out.size() + static_cast<std::size_t>(oldBody - newBody), 0);
  return std::optional<Bytes>(std::move(out));
}

struct Edit {
  std::uint64_t offset;
  std::uint64_t length;
  Bytes bytes;
};

/// The edits of the layout that moves the audio when it must: removed
/// blocks go, the new blocks take the first one's place, and a stream
/// without a final PADDING block gets one.
std::vector<Edit> movingLayout(const BlockPlan& plan, Bytes newBlocks, const SaveOptions& options) {
  const FlacMetadata& m = plan.metadata;
  const std::size_t last = m.blocks.size() - 1;
  std::vector<Edit> edits;
  if (!plan.finalPadding) {
    const FlacBlock& b = m.blocks[last];
    const auto length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(newTagPadding(options.preferredPadding), kMaxFlacBlockLength));
    edits.push_back({b.end(), 0, paddingBlock(length)});
    if (!plan.removed[last]) edits.push_back({b.offset, 1, {static_cast<std::uint8_t>(b.type)}});
  }
  for (std::size_t i = 1; i < m.blocks.size(); ++i) {
    if (!plan.removed[i]) continue;
    const FlacBlock& b = m.blocks[i];
    edits.push_back({b.offset, b.size(), plan.firstRemoved == i ? std::move(newBlocks) : Bytes()});
  }
  if (!plan.firstRemoved && !newBlocks.empty()) edits.push_back({m.blocks[0].end(), 0, std::move(newBlocks)});
  // Back to front, so every offset still names the bytes it was taken from;
  // at one offset the edit listed first ends up behind the later ones.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
  return edits;
}

Status writeVorbisComment(EditPlan& plan, const GenericTag& tag, const SaveOptions& options) {
  auto streamOffset = leadingId3v2Length(plan);
  if (!streamOffset) return std::unexpected(streamOffset.error());
  auto metadata = readFlacBlocks(plan, *streamOffset);
  if (!metadata) return std::unexpected(metadata.error());
  auto vendor = vendorToWrite(plan, *metadata, tag);
  if (!vendor) return std::unexpected(vendor.error());
  const BlockPlan blocks(*metadata);
  auto newBlocks = renderNewBlocks(tag, *vendor, metadata->end() - blocks.newBlocksOffset());
  if (!newBlocks) return std::unexpected(newBlocks.error());

  std::vector<Edit> edits;
  if (blocks.firstRemoved || !newBlocks->empty()) {
    auto reused = reusedRoom(plan, blocks, *newBlocks);
    if (!reused) return std::unexpected(reused.error());
    if (*reused) {
      const std::uint64_t length = (*reused)->size();
      edits.push_back({blocks.newBlocksOffset(), length, std::move(**reused)});
    }
  }
  if (edits.empty()) edits = movingLayout(blocks, std::move(*newBlocks), options);
  // The ID3v2 tag in front goes last: it lies before every other edit.
  if (*streamOffset > 0) edits.push_back({0, *streamOffset, {}});

  for (Edit& edit : edits)
    if (auto s = plan.replace(edit.offset, edit.length, std::move(edit.bytes)); !s) return s;
  return {};
}

}  // namespace

Status writeFlacTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  switch (tag.format) {
    case TagFormat::Id3v2:
      // Never written: whatever the tag holds, the one in front goes.
      return removeLeadingId3v2(plan);
    case TagFormat::VorbisComment:
      return writeVorbisComment(plan, tag, options);
    default:
      return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  }
}

}  // namespace tw
