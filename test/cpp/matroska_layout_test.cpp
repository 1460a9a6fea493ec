/*
 * Checks that the index of a Matroska Segment, built by following SeekHead entries, agrees with a
 * full walk over its top-level elements. The tests build a small file in memory, in which an edit
 * function can spoil the SeekHead entries, and pass it to readSegmentIndex and readSegmentLayout.
 * With sound entries the index must finish without walking and without touching the bulk of the
 * Clusters, which a recording source verifies from the ranges read. With a spoiled entry it must
 * fall back to the walk and still give the same elements.
 */
#include "metadata/containers/matroska/matroska_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "metadata/containers/matroska/ebml.h"

namespace tw {
namespace {

namespace id = ebml::id;

/// A source over bytes in memory that remembers every range read.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const Bytes& bytes) : inner_(ByteSpan(bytes)) {}
  std::uint64_t size() const override { return inner_.size(); }
  // Stores the half-open range from offset to offset plus length before the read is made, so a
  // read that fails is recorded too.
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    reads.emplace_back(offset, offset + out.size());
    return inner_.readInto(offset, out);
  }
  // Mutable because readInto is const in the interface, yet has to append here.
  mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

 private:
  MemorySource inner_;
};

Bytes element(std::uint32_t elementId, const Bytes& data) {
  Bytes out;
  ebml::writeElement(out, elementId, data);
  return out;
}

// Builds one Seek element per entry, each with the ID sought and its position, and wraps them all
// in a SeekHead.
Bytes seekHead(const std::vector<mkv::SeekEntry>& entries) {
  Bytes body;
  for (const mkv::SeekEntry& e : entries) {
    Bytes idBytes, seek;
    ebml::writeId(idBytes, e.elementId);
    ebml::writeElement(seek, id::kSeekId, idBytes);
    // Eight-byte positions, so that an entry's length does not depend on its value.
    Bytes position;
    // Big-endian, highest byte first: position 0x0102 gives six zero bytes, then 01 and 02.
    for (int i = 7; i >= 0; --i) position.push_back(static_cast<std::uint8_t>(e.position >> (8 * i)));
    ebml::writeElement(seek, id::kSeekPosition, position);
    ebml::writeElement(body, id::kSeek, seek);
  }
  return element(id::kSeekHead, body);
}

/// A Matroska file as a muxer writes one: SeekHead, Info, Tracks, twenty
/// Clusters, Cues, then Tags and a second SeekHead. `edit` may change the
/// SeekHead's entries, given each element's position.
struct Synthetic {
  // The offsets below have two meanings in turn. While makeFile calls edit, they count from the
  // start of the Segment's data and dataStart is still 0; in the returned value they count from
  // the start of the file. An edit that subtracts dataStart gets the Segment position in both
  // cases.
  Bytes bytes;
  std::uint64_t dataStart = 0;
  std::uint64_t firstCluster = 0, cues = 0, tags = 0;
};

Synthetic makeFile(const std::function<void(std::vector<mkv::SeekEntry>&, const Synthetic&)>& edit) {
  // The three bytes 0x0F4240 are 1,000,000 in big-endian order.
  Bytes info = element(id::kInfo, element(id::kTimestampScale, {0x0F, 0x42, 0x40}));
  Bytes tracks = element(id::kTracks, element(id::kTrackEntry, element(id::kTrackType, {2})));
  Bytes clusters;
  for (int i = 0; i < 20; ++i) {
    const Bytes cluster = element(id::kCluster, Bytes(300, 0));
    clusters.insert(clusters.end(), cluster.begin(), cluster.end());
  }
  Bytes cues = element(id::kCues, Bytes(16, 0));
  Bytes tagsData;
  ebml::writeString(tagsData, id::kTagName, "TITLE");
  Bytes tags = element(id::kTags, element(id::kTag, element(id::kSimpleTag, tagsData)));

  Synthetic s;
  // Four entries of 4-byte IDs and 8-byte positions: the SeekHead's length is fixed.
  const std::size_t headLength = seekHead(std::vector<mkv::SeekEntry>(4, {id::kInfo, 0})).size();
  const std::uint64_t infoAt = headLength, tracksAt = infoAt + info.size();
  s.firstCluster = tracksAt + tracks.size();
  s.cues = s.firstCluster + clusters.size();
  s.tags = s.cues + cues.size();
  const std::uint64_t secondAt = s.tags + tags.size();
  std::vector<mkv::SeekEntry> entries{
      {id::kInfo, infoAt}, {id::kTracks, tracksAt}, {id::kCues, s.cues}, {id::kSeekHead, secondAt}};
  edit(entries, s);
  const Bytes head = seekHead(entries);
  // Tags appear in this second SeekHead and not in the first, so they can be found from the index
  // alone only by following the entry to it.
  Bytes second = seekHead({{id::kTags, s.tags}});

  Bytes segmentData = head;
  for (const Bytes* part : {&info, &tracks, &clusters, &cues, &tags, &second})
    segmentData.insert(segmentData.end(), part->begin(), part->end());
  Bytes docType;
  ebml::writeString(docType, id::kDocType, "matroska");
  s.bytes = element(id::kEbml, docType);
  Bytes segment = element(id::kSegment, segmentData);
  // The EBML header plus the Segment's own ID and size, the latter being what element() added to
  // the data.
  s.dataStart = s.bytes.size() + (segment.size() - segmentData.size());
  s.firstCluster += s.dataStart;
  s.cues += s.dataStart;
  s.tags += s.dataStart;
  s.bytes.insert(s.bytes.end(), segment.begin(), segment.end());
  return s;
}

// Leaves the Clusters out, so that an index and a walk can be compared even if they list different
// numbers of them.
std::vector<std::pair<std::uint32_t, std::uint64_t>> nonClusters(const mkv::SegmentLayout& layout) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const mkv::TopElement& e : layout.elements)
    if (e.header.id != id::kCluster) out.emplace_back(e.header.id, e.header.offset);
  return out;
}

TEST(MatroskaIndex, FindsWhatTheWalkFindsWithoutReadingTheClusters) {
  const Synthetic s = makeFile([](auto&, const auto&) {});
  RecordingSource source(s.bytes);
  auto index = mkv::readSegmentIndex(source);
  ASSERT_TRUE(index);
  auto walked = mkv::readSegmentLayout(MemorySource(ByteSpan(s.bytes)));
  ASSERT_TRUE(walked);
  // False means that the SeekHead entries were enough and no fallback took place.
  EXPECT_FALSE(index->walked);
  EXPECT_EQ(nonClusters(*index), nonClusters(*walked));
  EXPECT_EQ(index->clusterBytes, walked->clusterBytes);
  ASSERT_NE(index->first(id::kTags), nullptr);
  EXPECT_EQ(index->first(id::kTags)->header.offset, s.tags);
  // Only the first Cluster's header is read from the Clusters' run.
  for (auto [begin, end] : source.reads)
    EXPECT_TRUE(end <= s.firstCluster + ebml::kMaxHeaderLength || begin >= s.cues) << begin << "-" << end;
}

TEST(MatroskaIndex, AnEntryThatNamesNoElementOfItsIdLeavesItToTheWalk) {
  struct Case {
    const char* what;
    std::function<void(std::vector<mkv::SeekEntry>&, const Synthetic&)> edit;
  };
  // Entries 0 to 3 are Info, Tracks, Cues and the second SeekHead. The position 2^40 lies far
  // beyond a file of a few thousand bytes, and 20 bytes before the Cues lies in the zero data of
  // the last Cluster, where no element ID can start. The last case overwrites entries 2 and 3 with
  // copies of the first two.
  const std::vector<Case> cases = {
      {"the Cues entry at a Cluster", [](auto& e, const auto& s) { e[2].position = s.firstCluster - s.dataStart; }},
      {"the Cues entry past the Segment", [](auto& e, const auto&) { e[2].position = std::uint64_t{1} << 40; }},
      {"the Cues entry inside a Cluster", [](auto& e, const auto& s) { e[2].position = s.cues - s.dataStart - 20; }},
      {"the Info entry at the Tracks", [](auto& e, const auto&) { e[0].position = e[1].position; }},
      {"the second SeekHead's entry at the Tags", [](auto& e, const auto& s) { e[3].position = s.tags - s.dataStart; }},
      {"nothing placed behind the first Cluster", [](auto& e, const auto&) { e[2] = e[0], e[3] = e[1]; }},
  };
  // The edits leave the SeekHead's length alone, so all elements stay at the same offsets and the
  // unedited file can serve as the expectation for each case.
  const Synthetic plain = makeFile([](auto&, const auto&) {});
  auto expected = mkv::readSegmentLayout(MemorySource(ByteSpan(plain.bytes)));
  ASSERT_TRUE(expected);
  for (const Case& c : cases) {
    const Synthetic s = makeFile(c.edit);
    auto index = mkv::readSegmentIndex(MemorySource(ByteSpan(s.bytes)));
    ASSERT_TRUE(index) << c.what;
    EXPECT_TRUE(index->walked) << c.what;
    EXPECT_EQ(nonClusters(*index), nonClusters(*expected)) << c.what;
    EXPECT_EQ(index->clusterBytes, expected->clusterBytes) << c.what;
  }
}

}  // namespace
}  // namespace tw
