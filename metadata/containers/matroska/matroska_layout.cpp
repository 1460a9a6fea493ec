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

/// SeekHeads followed from the first one, itself included.
constexpr std::size_t kMaxSeekHeads = 4;
/// Entries behind the first Cluster checked at most; a SeekHead listing
/// more (other than Clusters) is left for the walk.
constexpr std::size_t kMaxTailEntries = 256;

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

/// The Segment's header and end, behind the EBML header and any Voids.
Result<SegmentLayout> findSegment(const ByteSource& source, std::size_t& budget) {
  auto ebmlHeader = ebml::readHeader(source, 0, source.size());
  if (!ebmlHeader) return std::unexpected(ebmlHeader.error());
  if (ebmlHeader->id != id::kEbml || ebmlHeader->unknownSize()) return std::unexpected(ebml::badSize());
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
  return layout;
}

/// Walks the Segment's children from `at` to its end, into `layout`; stops
/// before the first Cluster when `toCluster`, returning where it stopped.
Result<std::uint64_t> walk(const ByteSource& source, SegmentLayout& layout, std::uint64_t at, bool toCluster,
                           std::size_t& budget) {
  while (at < layout.end) {
    if (budget-- == 0) return std::unexpected(ebml::badSize());
    auto h = ebml::readHeader(source, at, layout.end);
    if (!h) return std::unexpected(h.error());
    // A second EBML stream after an unknown-size Segment ends this one.
    if (layout.segment.unknownSize() && (h->id == id::kEbml || h->id == id::kSegment)) {
      layout.end = at;
      break;
    }
    if (toCluster && h->id == id::kCluster) break;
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
  return at;
}

/// The entries of the first SeekHead and of the SeekHeads it lists.
Result<std::vector<SeekEntry>> seekEntries(const ByteSource& source, const SegmentLayout& layout,
                                           const TopElement& first) {
  std::vector<SeekEntry> entries;
  std::vector<std::uint64_t> heads{first.header.offset};
  for (std::size_t h = 0; h < heads.size(); ++h) {
    auto header = ebml::readHeader(source, heads[h], layout.end);
    if (!header) return std::unexpected(header.error());
    if (header->id != id::kSeekHead) return std::unexpected(ebml::badSize());
    auto data = readElementData(source, TopElement{*header, header->end()});
    if (!data) return std::unexpected(data.error());
    auto more = readSeekEntries(ByteView(*data));
    if (!more) return std::unexpected(more.error());
    for (const SeekEntry& e : *more) {
      if (e.elementId != id::kSeekHead) continue;
      const std::uint64_t offset = layout.dataStart() + e.position;
      if (e.position >= layout.end - layout.dataStart()) return std::unexpected(ebml::badSize());
      if (std::find(heads.begin(), heads.end(), offset) != heads.end()) continue;
      if (heads.size() == kMaxSeekHeads) return std::unexpected(ebml::badSize());
      heads.push_back(offset);
    }
    entries.insert(entries.end(), more->begin(), more->end());
  }
  return entries;
}

/// The layout through the SeekHead; nullopt when the walk must be made.
Result<std::optional<SegmentLayout>> indexed(const ByteSource& source) {
  std::size_t budget = kMaxElements;
  auto found = findSegment(source, budget);
  if (!found) return std::unexpected(found.error());
  SegmentLayout layout = std::move(*found);
  auto clusterAt = walk(source, layout, layout.dataStart(), true, budget);
  if (!clusterAt) return std::unexpected(clusterAt.error());
  const TopElement* head = layout.first(id::kSeekHead);
  if (*clusterAt >= layout.end || !head) return std::optional<SegmentLayout>{};
  auto entries = seekEntries(source, layout, *head);
  if (!entries) return std::unexpected(entries.error());

  // Every entry but a Cluster's is checked: in front of the first Cluster
  // it names an element walked, behind it an element's header of its ID.
  std::optional<std::uint64_t> tail;
  std::size_t checked = 0;
  for (const SeekEntry& e : *entries) {
    if (e.elementId == id::kCluster) continue;
    if (e.position >= layout.end - layout.dataStart()) return std::optional<SegmentLayout>{};
    const std::uint64_t offset = layout.dataStart() + e.position;
    if (offset < *clusterAt) {
      const bool named = std::any_of(layout.elements.begin(), layout.elements.end(), [&](const TopElement& t) {
        return t.header.offset == offset && t.header.id == e.elementId;
      });
      if (!named) return std::optional<SegmentLayout>{};
      continue;
    }
    if (++checked > kMaxTailEntries) return std::optional<SegmentLayout>{};
    auto h = ebml::readHeader(source, offset, layout.end);
    if (!h) {
      if (h.error().kind == ErrorKind::Io) return std::unexpected(h.error());
      return std::optional<SegmentLayout>{};
    }
    if (h->id != e.elementId) return std::optional<SegmentLayout>{};
    tail = std::min(tail.value_or(offset), offset);
  }
  if (!tail) return std::optional<SegmentLayout>{};
  layout.clusterBytes = *tail - *clusterAt;
  layout.walked = false;
  auto end = walk(source, layout, *tail, false, budget);
  if (!end) return std::unexpected(end.error());
  return std::optional<SegmentLayout>{std::move(layout)};
}

}  // namespace

const TopElement* SegmentLayout::first(std::uint32_t elementId) const {
  for (const TopElement& e : elements)
    if (e.header.id == elementId) return &e;
  return nullptr;
}

Result<SegmentLayout> readSegmentLayout(const ByteSource& source) {
  std::size_t budget = kMaxElements;
  auto layout = findSegment(source, budget);
  if (!layout) return std::unexpected(layout.error());
  auto end = walk(source, *layout, layout->dataStart(), false, budget);
  if (!end) return std::unexpected(end.error());
  return layout;
}

Result<SegmentLayout> readSegmentIndex(const ByteSource& source) {
  auto layout = indexed(source);
  if (layout && *layout) return std::move(**layout);
  // Any failure on the way is the walk's to report: it reads every element.
  if (!layout && layout.error().kind == ErrorKind::Io) return std::unexpected(layout.error());
  return readSegmentLayout(source);
}

Result<std::vector<SeekEntry>> readSeekEntries(ByteView data) {
  auto seeks = ebml::children(data);
  if (!seeks) return std::unexpected(seeks.error());
  std::vector<SeekEntry> entries;
  for (const ebml::Element& seek : *seeks) {
    if (seek.header.id != id::kSeek) continue;
    auto fields = ebml::children(seek.data);
    if (!fields) return std::unexpected(fields.error());
    SeekEntry entry;
    for (const ebml::Element& f : *fields) {
      if (f.header.id == id::kSeekId)
        entry.elementId = static_cast<std::uint32_t>(ebml::unsignedValue(f.data).value_or(0));
      if (f.header.id == id::kSeekPosition) entry.position = ebml::unsignedValue(f.data).value_or(0);
    }
    entries.push_back(entry);
  }
  return entries;
}

Result<Bytes> readElementData(const ByteSource& source, const TopElement& element) {
  if (element.header.unknownSize()) return std::unexpected(ebml::badSize());
  if (element.header.dataSize > kMaxElementBytes) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  return source.read(element.header.dataOffset(), element.header.dataSize);
}

}  // namespace tw::mkv
