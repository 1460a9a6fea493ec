#include "metadata/containers/ogg/ogg_container.h"

#include <array>
#include <memory>
#include <optional>

#include "metadata/containers/ogg/ogg_headers.h"
#include "metadata/containers/ogg/ogg_pages.h"
#include "metadata/core/room_reuse.h"
#include "metadata/tags/vorbis/vorbis_comment.h"

namespace tw {

namespace {

Result<TagSet> readOggTags(const ByteSource& source, AudioFileType type) {
  auto headers = readOggHeaders(source, type, OggHeaderUse::Read);
  if (!headers) return std::unexpected(headers.error());
  // The packet stays with the tag: pictures keep their text as a view of it.
  auto packet = std::make_shared<const Bytes>(std::move(headers->comment));
  auto tag = readVorbisComment(commentOf(type, ByteView(*packet)), packet);
  if (!tag) return std::unexpected(tag.error());
  TagSet set(type);
  set.insert(std::move(*tag));
  return set;
}

// The number of pages the new header packets take: as many as the old ones
// took whenever they can be spread over that many (every page holding at
// least one and at most 255 lacing values), so that no later page needs a new
// sequence number; else as few as they fit in.
std::uint64_t headerPageCount(std::uint64_t segments, std::uint64_t oldPages) {
  const std::uint64_t fewest = (segments + kOggMaxSegments - 1) / kOggMaxSegments;
  return oldPages >= fewest && oldPages <= segments ? oldPages : fewest;
}

/// Bytes of a comment header packet of `type` behind its comment list (for
/// Vorbis, behind the framing bit): the padding a tagger left. None when the
/// list does not parse, and for Opus when what follows is data to keep (its
/// first byte odd) rather than padding.
std::uint64_t paddingOf(AudioFileType type, ByteView comment) {
  std::size_t at = 0;
  auto skip = [&]() {
    auto length = comment.u32le(at);
    if (!length || !comment.has(at + 4, *length)) return false;
    at += 4 + std::size_t{*length};
    return true;
  };
  if (!skip()) return 0;
  auto count = comment.u32le(at);
  if (!count) return 0;
  at += 4;
  for (std::uint32_t i = 0; i < *count; ++i)
    if (!skip()) return 0;
  if (commentHasFramingBit(type)) ++at;
  if (at >= comment.size()) return 0;
  if (type == AudioFileType::Opus && (*comment.u8(at) & 1) != 0) return 0;
  return comment.size() - at;
}

/// Lacing values and bytes of a page run holding packets of these sizes in
/// `pages` pages.
std::uint64_t pageRunLength(std::uint64_t pages, std::uint64_t commentPacket, std::uint64_t setupPacket,
                            bool hasSetup) {
  std::uint64_t length = pages * kOggPageHeaderSize + oggSegmentsFor(commentPacket) + commentPacket;
  if (hasSetup) length += oggSegmentsFor(setupPacket) + setupPacket;
  return length;
}

/// The comment packet length at which the header pages keep `oldLength`
/// bytes in `pages` pages, if one at least `least` long gives exactly that
/// (a packet's lacing grows by one every 255 bytes, so one length in 256
/// cannot be met).
std::optional<std::uint64_t> roomFillingLength(std::uint64_t oldLength, std::uint64_t pages, std::uint64_t least,
                                               std::uint64_t setupPacket, bool hasSetup) {
  const std::uint64_t fixed = pageRunLength(pages, 0, setupPacket, hasSetup) - 1;  // without the comment's lacing
  if (oldLength < fixed + 1) return std::nullopt;
  // n + n / 255 + 1 bytes of packet and lacing: n is close to 255/256 of them.
  const std::uint64_t room = oldLength - fixed;
  const std::uint64_t guess = (room - 1) * 255 / 256;
  for (std::uint64_t n = guess > 0 ? guess - 1 : 0; n <= guess + 1; ++n) {
    if (n >= least && n + oggSegmentsFor(n) == room) return n;
  }
  return std::nullopt;
}

Status writeOggTag(EditPlan& plan, AudioFileType type, const GenericTag& tag, const SaveOptions&) {
  if (tag.format != TagFormat::VorbisComment) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  auto headers = readOggHeaders(plan, type, OggHeaderUse::Rewrite);
  if (!headers) return std::unexpected(headers.error());

  // An empty tag still leaves a comment header: the vendor and no fields.
  const ByteView oldComment = commentOf(type, headers->comment);
  const std::string vendor = vendorToKeep(oldComment);
  const std::uint64_t oldLength = headers->pagesEnd - headers->pagesStart;
  // The packet is rendered behind its signature into room for the old header
  // pages' bytes, which the zero padding below never passes, so a cover's
  // text is copied into the packet once.
  auto packet = renderVorbisComment(tag, vendor, VorbisPictures::AsFields, commentHasFramingBit(type),
                                    commentPacketStart(type, static_cast<std::size_t>(oldLength)));
  if (!packet) return std::unexpected(packet.error());

  const std::uint64_t setupLength = headers->setup ? headers->setup->size() : 0;
  // Keep the header pages' length where zero padding behind the comment can
  // make it up (the decoders pass over what follows the comment list), within
  // the rule every tag's room follows: then nothing behind them moves and no
  // later page is renumbered.
  const auto filling =
      roomFillingLength(oldLength, headers->pageCount, packet->size(), setupLength, headers->setup.has_value());
  if (filling && mayKeepRoom(*filling - packet->size(), paddingOf(type, oldComment))) {
    const std::uint64_t segments = oggSegmentsFor(*filling) + (headers->setup ? oggSegmentsFor(setupLength) : 0);
    if (headerPageCount(segments, headers->pageCount) == headers->pageCount)
      packet->resize(static_cast<std::size_t>(*filling), 0);
  }

  std::array<ByteSpan, 2> packets{*packet, {}};
  std::size_t packetCount = 1;
  if (headers->setup) packets[packetCount++] = *headers->setup;
  std::uint64_t segments = 0;
  for (std::size_t i = 0; i < packetCount; ++i) segments += oggSegmentsFor(packets[i].size());
  const std::uint64_t pageCount = headerPageCount(segments, headers->pageCount);

  const OggPagingInfo paging{headers->serial, headers->firstSequence + 1, 0,
                             headers->endsStream ? kOggLastPage : std::uint8_t{0}};
  Bytes pages = renderOggPages(std::span(packets).first(packetCount), pageCount, paging);

  // With another page count, every later page of the stream moves to a new
  // sequence number: found before anything is recorded, recorded as the
  // 8-byte sequence and CRC fields alone.
  std::vector<OggRenumbering> renumbered;
  if (pageCount != headers->pageCount && !headers->endsStream) {
    const auto next = static_cast<std::uint32_t>(headers->firstSequence + 1 + pageCount);
    auto walk = renumberOggPages(plan, headers->pagesEnd, headers->serial, next);
    if (!walk) return std::unexpected(walk.error());
    renumbered = std::move(*walk);
  }

  const std::uint64_t newLength = pages.size();
  if (auto s = plan.replace(headers->pagesStart, oldLength, std::move(pages)); !s) return s;
  for (const OggRenumbering& page : renumbered) {
    const std::uint64_t at = page.offset - oldLength + newLength + kOggSequenceOffset;
    if (auto s = plan.replace(at, page.field.size(), Bytes(page.field.begin(), page.field.end())); !s) return s;
  }
  return {};
}

}  // namespace

const ContainerOps kOggContainer{readOggTags, writeOggTag};

}  // namespace tw
