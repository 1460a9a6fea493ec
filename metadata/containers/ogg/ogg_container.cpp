#include "metadata/containers/ogg/ogg_container.h"

#include <array>

#include "metadata/containers/ogg/ogg_headers.h"
#include "metadata/core/ogg_pages.h"
#include "metadata/tags/vorbis/vorbis_comment.h"

namespace tw {

namespace {

Result<TagSet> readOggTags(const ByteSource& source, AudioFileType type) {
  auto headers = readOggHeaders(source, type, false);
  if (!headers) return std::unexpected(headers.error());
  auto tag = readVorbisComment(commentOf(type, headers->comment));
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

Status writeOggTag(EditPlan& plan, AudioFileType type, const GenericTag& tag, const SaveOptions&) {
  if (tag.format != TagFormat::VorbisComment) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  auto headers = readOggHeaders(plan, type, true);
  if (!headers) return std::unexpected(headers.error());

  // An empty tag still leaves a comment header: the vendor and no fields.
  const std::string vendor = vendorToKeep(commentOf(type, headers->comment));
  auto comment = renderVorbisComment(tag, vendor, VorbisPictures::AsFields, commentHasFramingBit(type));
  if (!comment) return std::unexpected(comment.error());
  const Bytes packet = commentPacket(type, *comment);

  std::array<ByteSpan, 2> packets{packet, {}};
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

  const std::uint64_t oldLength = headers->pagesEnd - headers->pagesStart;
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
