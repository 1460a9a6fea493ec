#include "metadata/containers/matroska/matroska_layout.h"

#include <algorithm>
#include <array>

namespace tw::mkv {

namespace {

namespace id = ebml::id;

/// The IDs that end an unknown-size Cluster: the Segment's children and the
/// starts of another EBML stream or Segment.
constexpr std::array kTopLevelIds{id::kSeekHead, id::kInfo, id::kTracks,      id::kCluster, id::kCues,
                                  id::kChapters, id::kTags, id::kAttachments, id::kEbml,    id::kSegment};

bool isTopLevel(std::uint32_t elementId) {
  return std::find(kTopLevelIds.begin(), kTopLevelIds.end(), elementId) != kTopLevelIds.end();
}

/// Where an unknown-size Cluster starting its children at `at` ends.
Result<std::uint64_t> unknownClusterEnd(const ByteSource& source, std::uint64_t at, std::uint64_t limit,
                                        std::size_t& budget) {
  while (at < limit) {
    if (budget-- == 0) return std::unexpected(ebml::badSize());
    auto h = ebml::readHeader(source, at, limit);
    if (!h) return std::unexpected(h.error());
    if (isTopLevel(h->id)) break;
    if (h->unknownSize()) return std::unexpected(ebml::badSize());
    at = h->end();
  }
  return at;
}

}  // namespace

const TopElement* SegmentLayout::first(std::uint32_t elementId) const {
  for (const TopElement& e : elements)
    if (e.header.id == elementId) return &e;
  return nullptr;
}

Result<SegmentLayout> readSegmentLayout(const ByteSource& source) {
  auto ebmlHeader = ebml::readHeader(source, 0, source.size());
  if (!ebmlHeader) return std::unexpected(ebmlHeader.error());
  if (ebmlHeader->id != id::kEbml || ebmlHeader->unknownSize()) return std::unexpected(ebml::badSize());
  std::size_t budget = kMaxElements;
  // Void elements may stand between the EBML header and the Segment.
  std::uint64_t at = ebmlHeader->end();
  for (;;) {
    if (budget-- == 0) return std::unexpected(ebml::badSize());
    auto h = ebml::readHeader(source, at, source.size());
    if (!h) return std::unexpected(h.error());
    if (h->id == id::kSegment) break;
    if ((h->id != id::kVoid && h->id != id::kCrc32) || h->unknownSize()) return std::unexpected(ebml::badSize());
    at = h->end();
  }
  auto segment = ebml::readHeader(source, at, source.size());
  if (!segment) return std::unexpected(segment.error());
  SegmentLayout layout;
  layout.segment = *segment;
  layout.end = segment->unknownSize() ? source.size() : segment->end();
  at = segment->dataOffset();
  while (at < layout.end) {
    if (budget-- == 0) return std::unexpected(ebml::badSize());
    auto h = ebml::readHeader(source, at, layout.end);
    if (!h) return std::unexpected(h.error());
    // A second EBML stream after an unknown-size Segment ends this one.
    if (segment->unknownSize() && (h->id == id::kEbml || h->id == id::kSegment)) {
      layout.end = at;
      break;
    }
    TopElement element{*h, 0};
    if (h->unknownSize()) {
      if (h->id != id::kCluster) return std::unexpected(ebml::badSize());
      auto end = unknownClusterEnd(source, h->dataOffset(), layout.end, budget);
      if (!end) return std::unexpected(end.error());
      element.end = *end;
    } else {
      element.end = h->end();
    }
    if (h->id == id::kCluster) layout.clusterBytes += element.length();
    layout.elements.push_back(element);
    at = element.end;
  }
  return layout;
}

Result<Bytes> readElementData(const ByteSource& source, const TopElement& element) {
  if (element.header.unknownSize()) return std::unexpected(ebml::badSize());
  if (element.header.dataSize > kMaxElementBytes) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return source.read(element.header.dataOffset(), element.header.dataSize);
}

}  // namespace tw::mkv
