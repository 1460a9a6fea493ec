#pragma once
// The top level of a Matroska file: the EBML header, then one Segment whose
// children (SeekHead, Info, Tracks, Clusters, Cues, Attachments, Tags, Void,
// ...) are walked header by header, Clusters skipped by their size. An
// unknown-size Segment runs to the end of the file; an unknown-size Cluster
// ends where the next element that is no Cluster child starts (RFC 9559,
// section 6.2, and RFC 8794, section 6.2). A read may instead take the
// elements in front of the first Cluster and those the SeekHead places
// behind the Clusters, and skip the Clusters themselves.

#include <cstdint>
#include <vector>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"

namespace tw::mkv {

/// Element headers read in one walk at most, Cluster children of unknown-size
/// Clusters included, so a file of tiny elements cannot hold a call for long.
inline constexpr std::size_t kMaxElements = std::size_t{1} << 20;
/// The largest Tags, Attachments, SeekHead, Info or Tracks element read into memory.
inline constexpr std::uint64_t kMaxElementBytes = 64 * 1024 * 1024;

struct TopElement {
  ebml::Header header;
  /// Where it ends; for an unknown-size Cluster, where its last child ends.
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - header.offset; }
};

struct SegmentLayout {
  ebml::Header segment;
  /// Where the Segment's data ends: its size, or the file's end when unknown.
  std::uint64_t end = 0;
  std::vector<TopElement> elements;
  /// The bytes of every Cluster, headers included. Through the SeekHead:
  /// the bytes from the first Cluster to the first element the SeekHead
  /// places behind it, and any Cluster walked from there on.
  std::uint64_t clusterBytes = 0;
  /// False when found through the SeekHead: `elements` then holds the
  /// elements in front of the first Cluster and those from the first
  /// element the SeekHead places behind it to the end, not the Clusters'
  /// run between them.
  bool walked = true;

  std::uint64_t dataStart() const { return segment.dataOffset(); }
  /// The first element of the ID, or nullptr.
  const TopElement* first(std::uint32_t id) const;
};

/// Walks the file. Fails with the size-mismatch text on any ID or size that
/// does not fit its parent or the file, an unknown size on anything but the
/// Segment and a Cluster, and a walk beyond kMaxElements.
Result<SegmentLayout> readSegmentLayout(const ByteSource& source);

/// The layout a read needs, through the first SeekHead (and a SeekHead it
/// lists): the elements in front of the first Cluster are walked, then the
/// walk goes on from the first element the SeekHead places behind that
/// Cluster. Every entry but a Cluster's must name an element of its ID
/// inside the Segment; when one does not, when there is no SeekHead or it
/// places nothing behind the first Cluster, this is readSegmentLayout.
Result<SegmentLayout> readSegmentIndex(const ByteSource& source);

/// The SeekID and SeekPosition of a SeekHead's entry: where an element is,
/// from the Segment's data.
struct SeekEntry {
  std::uint32_t elementId = 0;
  std::uint64_t position = 0;
};

/// The entries of a SeekHead's data, in order.
Result<std::vector<SeekEntry>> readSeekEntries(ByteView data);

/// The data of a top-level element; fails with the too-much-data text above
/// kMaxElementBytes.
Result<Bytes> readElementData(const ByteSource& source, const TopElement& element);

}  // namespace tw::mkv
