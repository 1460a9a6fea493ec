// The DSDIFF container: the ID3 chunk that ends the form rewritten in its
// room, and the DIIN chunk as a side tag (its title and artist read, its
// bytes kept by a save that does not change it, its other local chunks kept
// when it is rebuilt, every size checked against the chunk that holds it).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/containers/container.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

using F = TagFormat;
constexpr AudioFileType kType = AudioFileType::Dsdiff;

// A file that can't be opened gives empty bytes and no error here, so the failure shows up later,
// in the test that uses them.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/dsdiff/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source is a temporary that ends with this statement, so callers work with the returned set
// alone.
Result<TagSet> readSet(const Bytes& file) { return containerOps(kType)->readTags(MemorySource(file), kType); }

struct Saved {
  Bytes bytes;
  bool changed = false;
  std::string error;
  bool sourceMoved = false;
};

// Runs one write through an edit plan and renders the outcome, leaving the input bytes untouched.
// On refusal only the error text is filled in, after checking that the plan recorded no edits, so
// a failed save can't leave a half-made change.
Saved save(const Bytes& file, const GenericTag& tag) {
  const MemorySource source(file);
  EditPlan plan(source);
  auto ok = containerOps(kType)->writeTag(plan, kType, tag, SaveOptions{});
  if (!ok) {
    EXPECT_FALSE(plan.changed()) << "a failed write recorded edits";
    return {{}, false, ok.error().message};
  }
  auto out = plan.render();
  EXPECT_TRUE(out);
  return {out ? *out : Bytes{}, plan.changed(), {}, plan.sourceMoved()};
}

// Where a chunk stands and how long it is. The offset is that of its id, counted from the start of
// the file even for local chunks, and the size is that of its data, without the 12-byte header or
// the pad byte.
struct Chunk {
  std::string id;
  std::size_t offset;
  std::size_t size;
};

/// The chunks between `from` and `end`, each with its pad byte; fails the
/// test when they do not end exactly at `end`.
std::vector<Chunk> chunksOf(const Bytes& file, std::size_t from, std::size_t end) {
  std::vector<Chunk> chunks;
  const ByteView view(file);
  std::size_t at = from;
  // A header is a 4-byte id and an 8-byte size. Fewer than 12 bytes left ends the walk, and the
  // check after the loop then reports the remainder.
  while (at + 12 <= end) {
    const std::size_t size = static_cast<std::size_t>(*view.u64be(at + 4));
    chunks.push_back({std::string(reinterpret_cast<const char*>(file.data() + at), 4), at, size});
    // An odd size is followed by one pad byte that the size doesn't count: 7 data bytes take 12 +
    // 7 + 1 = 20 bytes in all.
    at += 12 + size + (size & 1);
  }
  EXPECT_EQ(at, end) << "the chunks do not end with their parent";
  return chunks;
}

/// The top-level chunks, after checking the FRM8 size against the file.
std::vector<Chunk> formChunks(const Bytes& file) {
  // The form's size leaves out its own 12-byte header. The first chunk starts at 16, after the id,
  // the size and the 4-byte form type.
  EXPECT_EQ(*ByteView(file).u64be(4) + 12, file.size()) << "FRM8 size";
  return chunksOf(file, 16, file.size());
}

std::vector<std::string> ids(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const Chunk& c : chunks) out.push_back(c.id);
  return out;
}

Chunk find(const std::vector<Chunk>& chunks, std::string_view id) {
  // The chunk has to be there, since the search result is used without a check; with several of
  // one id the first is returned.
  return *std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.id == id; });
}

/// The local chunks of the file's DIIN chunk.
std::vector<Chunk> diinChunks(const Bytes& file) {
  const Chunk diin = find(formChunks(file), "DIIN");
  // Only the DIIN's own data is walked, so a local chunk that reached beyond it would fail the
  // check in chunksOf.
  return chunksOf(file, diin.offset + 12, diin.offset + 12 + diin.size);
}

Bytes bytesOf(const Bytes& file, const Chunk& c) {
  // Header and data without the pad byte, so a test that cares about the pad has to look at it
  // separately.
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(c.offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(12 + c.size));
}

const GenericTag* diinOf(const TagSet& set) { return set.find(F::DiinChunk); }

TEST(DsdiffId3Chunk, ATagThatFitsTakesTheRoomOfTheLastChunk) {
  const Bytes file = fixture("diin-id3v24.dff");
  const auto before = formChunks(file);
  // Copied at once, because the pointer leads into a set that lives only until the end of this
  // statement.
  GenericTag tag = *readSet(file)->find(F::Id3v2);
  for (const char* title : {"A", "A much longer title than mutagen's"}) {
    SCOPED_TRACE(title);
    // The titles add up, so the second round saves both of them, yet each save starts again from
    // the original file. The file size must stay the same both times.
    tag.items.push_back(TagItem::of(Key::TrackTitle, ItemValue::ofText(title)));
    const Saved saved = save(file, tag);
    EXPECT_FALSE(saved.sourceMoved);
    EXPECT_EQ(saved.bytes.size(), file.size());
    EXPECT_EQ(ids(formChunks(saved.bytes)), ids(before));
  }
  // A tag larger than the room: the chunk grows at the end, nothing else moves.
  tag.items.push_back(TagItem::of(Key::Comment, ItemValue::ofText(std::string(4000, 'c'))));
  const Saved grown = save(file, tag);
  EXPECT_FALSE(grown.sourceMoved);
  EXPECT_GT(grown.bytes.size(), file.size());
  EXPECT_EQ(ids(formChunks(grown.bytes)), ids(before));
}

TEST(DsdiffDiin, ReadsTheTitleAndArtistBesideTheId3Tag) {
  for (const char* name : {"diin.dff", "diin-id3v24.dff"}) {
    SCOPED_TRACE(name);
    auto set = readSet(fixture(name));
    ASSERT_TRUE(set) << set.error().message;
    ASSERT_NE(diinOf(*set), nullptr);
    // The artist's 0xC9 is Latin-1, as it is not UTF-8.
    EXPECT_EQ(diinOf(*set)->items.size(), 2u);
    EXPECT_EQ(*firstTextOf(*diinOf(*set), Key::TrackTitle), "Master Title");
    EXPECT_EQ(*firstTextOf(*diinOf(*set), Key::TrackArtist), "Master Artist \u00C9");
    // Only one of the two fixtures also has an ID3 tag, and the DIIN must be read the same with or
    // without it.
    EXPECT_EQ(set->find(F::Id3v2) != nullptr, std::string_view(name) == "diin-id3v24.dff");
  }
  auto plain = readSet(fixture("id3v24.dff"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(diinOf(*plain), nullptr);
}

// Saving what was just read must record no edit at all, so an unchanged file isn't written again.
TEST(DsdiffDiin, ATagThatReadsTheSameKeepsTheChunk) {
  const Bytes file = fixture("diin-id3v24.dff");
  const GenericTag read = *diinOf(*readSet(file));
  EXPECT_FALSE(save(file, read).changed);
  // A file whose DIIN gives no text keeps it under an empty tag too.
  const Bytes noText = save(file, GenericTag(F::DiinChunk)).bytes;
  EXPECT_FALSE(save(noText, GenericTag(F::DiinChunk)).changed);
  // An empty tag must not create a chunk in a file that has none.
  EXPECT_FALSE(save(fixture("no-tags.dff"), GenericTag(F::DiinChunk)).changed);
}

TEST(DsdiffDiin, IsRebuiltWhereItStandsWithItsOtherLocalChunks) {
  const Bytes file = fixture("diin-id3v24.dff");
  const auto before = diinChunks(file);
  // The items follow the order of the local chunks, with DIAR before DITI, so index 0 is the
  // artist and index 1 the title.
  GenericTag changed = *diinOf(*readSet(file));
  changed.items[0].value.text = "Odd";  // the artist
  changed.items[1].value.text = "Nouveau titre \u00E9";

  const Bytes out = save(file, changed).bytes;
  EXPECT_EQ(ids(formChunks(out)), (std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN", "ID3 "}));
  const auto after = diinChunks(out);
  ASSERT_EQ(ids(after), (std::vector<std::string>{"EMID", "MARK", "DIAR", "DITI"}));
  EXPECT_EQ(bytesOf(out, after[0]), bytesOf(file, before[0]));
  EXPECT_EQ(bytesOf(out, after[1]), bytesOf(file, before[1]));
  // A count, the text in UTF-8, a pad byte after an odd size.
  EXPECT_EQ(bytesOf(out, after[2]), (Bytes{'D', 'I', 'A', 'R', 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 3, 'O', 'd', 'd'}));
  // The size of 7 is the 4-byte count plus "Odd". The pad byte stands right behind those 7 bytes
  // and must be zero.
  EXPECT_EQ(out[after[2].offset + 12 + 7], 0);
  const std::string title = "Nouveau titre \u00E9";
  // The count is in bytes, not characters: the title has 15 characters, but its last one takes two
  // bytes in UTF-8, which makes 16.
  EXPECT_EQ(*ByteView(out).u32be(after[3].offset + 12), title.size());
  auto reread = readSet(out);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*firstTextOf(*diinOf(*reread), Key::TrackTitle), title);
  EXPECT_EQ(*firstTextOf(*diinOf(*reread), Key::TrackArtist), "Odd");
  ASSERT_NE(reread->find(F::Id3v2), nullptr);

  // With no text left, EMID and MARK stay.
  const Bytes bare = save(file, GenericTag(F::DiinChunk)).bytes;
  EXPECT_EQ(ids(diinChunks(bare)), (std::vector<std::string>{"EMID", "MARK"}));
  EXPECT_EQ(diinOf(*readSet(bare)), nullptr);
}

// A new DIIN chunk is put in front of a last ID3 chunk, which so stays at the end of the form,
// where it can grow without moving another chunk. With no ID3 chunk, DIIN comes last.
TEST(DsdiffDiin, GoesBeforeALastId3ChunkOrAtTheEndOfTheForm) {
  const GenericTag tag = test::textTag(F::DiinChunk, {{Key::TrackTitle, "T"}, {Key::TrackArtist, "A"}});
  const Bytes tagged = save(fixture("id3v24.dff"), tag).bytes;
  EXPECT_EQ(ids(formChunks(tagged)), (std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN", "ID3 "}));
  // The artist chunk is written first although the tag lists the title first. Each holds 4 + 1
  // bytes and so needs a pad byte, which the DIIN's size has to include for this walk to end
  // exactly.
  EXPECT_EQ(ids(diinChunks(tagged)), (std::vector<std::string>{"DIAR", "DITI"}));
  const Bytes plain = save(fixture("no-tags.dff"), tag).bytes;
  EXPECT_EQ(ids(formChunks(plain)), (std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN"}));
  auto set = readSet(plain);
  ASSERT_TRUE(set);
  EXPECT_EQ(*firstTextOf(*diinOf(*set), Key::TrackTitle), "T");
}

// Each case changes a single size or count. The DIIN tag is then reported as damaged and left out,
// the ID3 tag is still read, and a save of the DIIN is refused, as it would have to rebuild a
// chunk whose parts can't be told apart.
TEST(DsdiffDiin, SizesPastTheirParentMarkTheTagDamaged) {
  const Bytes file = fixture("diin-id3v24.dff");
  const auto local = diinChunks(file);
  // Takes the bytes by value and returns the changed copy, so each case starts from the intact
  // file.
  auto put64 = [](Bytes b, std::size_t at, std::uint64_t v) {
    const Bytes field = ByteWriter().u64be(v).take();
    std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  auto put32 = [](Bytes b, std::size_t at, std::uint32_t v) {
    const Bytes field = ByteWriter().u32be(v).take();
    std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // In a local chunk, offset + 4 is the size field and offset + 12 the text count. The count
  // itself takes 4 bytes, so a chunk has room for at most size - 4 bytes of text, and size - 3 is
  // the smallest count that is too large.
  const Chunk& diar = local[2];
  const Chunk& diti = local[3];
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"EMID past the DIIN", put64(file, local[0].offset + 4, 1u << 20)},
      {"DITI one byte past the DIIN", put64(file, diti.offset + 4, diti.size + 1)},
      {"DIAR count past DIAR", put32(file, diar.offset + 12, static_cast<std::uint32_t>(diar.size - 3))},
      {"DITI count of 4 GiB", put32(file, diti.offset + 12, 0xFFFFFFFF)},
      {"DIAR shorter than its count", put64(file, diar.offset + 4, 2)},
  };
  for (const auto& [what, bad] : cases) {
    SCOPED_TRACE(what);
    auto set = readSet(bad);
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(set->isDamaged(F::DiinChunk));
    EXPECT_EQ(diinOf(*set), nullptr);
    ASSERT_NE(set->find(F::Id3v2), nullptr);
    EXPECT_EQ(save(bad, test::tagWithTitle(F::DiinChunk, "x")).error, errors::forType(kType, errors::kSizeMismatch));
  }
}

}  // namespace
}  // namespace tw
