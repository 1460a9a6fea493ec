// The WAV and AIFF containers over the save plan: where the ID3 chunk, the
// RIFF INFO list and the AIFF text chunks land, which bytes a save records,
// and the checks a writer makes before it records anything.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/containers/container.h"
#include "metadata/containers/riff/riff_container.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/riff_chunks.h"
#include "metadata/tags/aiff_text/aiff_text.h"
#include "test/cpp/id3v2_test_bytes.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

using F = TagFormat;
using T = AudioFileType;

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ChunkSizeOrder orderOf(T type) { return type == T::Wav ? ChunkSizeOrder::LittleEndian : ChunkSizeOrder::BigEndian; }

struct Saved {
  Bytes bytes;
  bool sourceMoved = false;
  bool changed = false;
};

/// Writes one tag into `file` through a plan and renders the result.
Saved save(const Bytes& file, T type, const GenericTag& tag, const SaveOptions& options = {}) {
  const MemorySource source(file);
  EditPlan plan(source);
  auto ok = containerOps(type)->writeTag(plan, type, tag, options);
  EXPECT_TRUE(ok) << ok.error().message;
  auto out = plan.render();
  EXPECT_TRUE(out);
  return {*out, plan.sourceMoved(), plan.changed()};
}

/// A writer's failure text; the plan must be left unchanged.
std::string failure(const Bytes& file, T type, const GenericTag& tag) {
  const MemorySource source(file);
  EditPlan plan(source);
  auto ok = containerOps(type)->writeTag(plan, type, tag, SaveOptions{});
  EXPECT_FALSE(plan.changed());
  return ok ? std::string("no failure") : ok.error().message;
}

TagSet readSet(const Bytes& file, T type) {
  const MemorySource source(file);
  auto set = containerOps(type)->readTags(source, type);
  EXPECT_TRUE(set) << set.error().message;
  return set ? std::move(*set) : TagSet(type);
}

/// The chunk IDs of a file, after checking that its container size is the
/// file's length minus 8 and that every chunk fits, pad bytes included.
std::vector<std::string> layoutOf(const Bytes& file, T type) {
  const MemorySource source(file);
  auto walk = walkContainerStrict(source, orderOf(type));
  EXPECT_TRUE(walk) << walk.error().message;
  if (!walk) return {};
  EXPECT_EQ(walk->container.end(), file.size()) << "container size";
  std::vector<std::string> ids;
  for (const Chunk& c : walk->chunks) {
    EXPECT_EQ(c.length(), 8u + c.size + (c.size & 1)) << std::string(c.id, 4) << " lacks its pad byte";
    ids.emplace_back(c.id, 4);
  }
  return ids;
}

/// The data of the last chunk with this ID.
Bytes lastChunk(const Bytes& file, T type, std::string_view id) {
  const MemorySource source(file);
  auto chunks = walkContainerLenient(source, orderOf(type));
  Bytes out;
  for (const Chunk& c : *chunks)
    if (c.is(id)) out = ByteView(file).sub(c.dataOffset(), c.size)->copy();
  return out;
}

/// The first title of the set's tag of `format`; "(none)" without one.
std::string titleOf(const TagSet& set, F format) {
  const GenericTag* tag = set.find(format);
  const std::string* title = tag ? firstTextOf(*tag, Key::TrackTitle) : nullptr;
  return title ? *title : "(none)";
}

GenericTag id3(std::string title) { return test::tagWithTitle(F::Id3v2, std::move(title)); }

struct TypeCase {
  T type;
  std::string plain;   // no ID3 chunk
  std::string tagged;  // an ID3 chunk from another tool at the end
};
const std::vector<TypeCase> kTypes{{T::Wav, "wav/plain.wav", "wav/id3-chunk.wav"},
                                   {T::Aiff, "aiff/plain.aiff", "aiff/id3-chunk.aifc"}};

TEST(Id3Chunk, ANewChunkGoesAtTheEndAndMovesNothing) {
  for (const auto& c : kTypes) {
    const Bytes file = fixture(c.plain);
    const Saved out = save(file, c.type, id3("Title"));
    EXPECT_FALSE(out.sourceMoved) << c.plain;
    EXPECT_TRUE(std::equal(file.begin() + 8, file.end(), out.bytes.begin() + 8)) << "bytes before the chunk";
    const auto ids = layoutOf(out.bytes, c.type);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), "ID3 ");
    EXPECT_EQ(lastChunk(out.bytes, c.type, "ID3 ").size(), 10u + (10 + 1 + 5) + 1024);
    EXPECT_EQ(titleOf(readSet(out.bytes, c.type), F::Id3v2), "Title");
  }
}

TEST(Id3Chunk, ARewriteReusesTheRoomOfTheLastChunk) {
  for (const auto& c : kTypes) {
    const Bytes first = save(fixture(c.plain), c.type, id3("A much longer title than the next one")).bytes;
    const Saved second = save(first, c.type, id3("Short"));
    EXPECT_FALSE(second.sourceMoved);
    EXPECT_EQ(second.bytes.size(), first.size()) << c.plain;
    layoutOf(second.bytes, c.type);
    EXPECT_EQ(titleOf(readSet(second.bytes, c.type), F::Id3v2), "Short");
    // A tag that does not fit grows the chunk, still without moving anything.
    const Saved third = save(second.bytes, c.type, id3(std::string(3000, 'x')));
    EXPECT_FALSE(third.sourceMoved);
    EXPECT_GT(third.bytes.size(), first.size());
    layoutOf(third.bytes, c.type);
  }
}

TEST(Id3Chunk, ALargeRoomIsKeptOnlyWhenTheOldTagHadThatMuchPadding) {
  namespace b = id3v2_test;
  const GenericTag title = id3("New");
  const std::uint64_t fresh = 10 + (10 + 1 + 3) + 1024;
  struct Case {
    const char* name;
    Bytes oldTag;
    std::uint64_t expectedData;  // the new chunk's data, tag header included
  };
  const Case cases[] = {
      {"large room of padding", b::tagOf(3, 0, Bytes(100000, 0)), 100010},
      {"large room of frames", b::tagOf(3, 0, b::cat({b::frame23("TIT2", b::text(0, std::string(99000, 'x'))),
                                                      Bytes(900, 0)})),
       fresh},
  };
  for (const TypeCase& t : kTypes) {
    for (const Case& c : cases) {
      Bytes file = fixture(t.plain);
      auto chunk = makeChunk("ID3 ", c.oldTag, orderOf(t.type));
      ASSERT_TRUE(chunk);
      file.insert(file.end(), chunk->begin(), chunk->end());
      const Bytes size = sizeField(static_cast<std::uint32_t>(file.size() - 8), orderOf(t.type));
      std::copy(size.begin(), size.end(), file.begin() + 4);
      const Saved out = save(file, t.type, title);
      EXPECT_EQ(lastChunk(out.bytes, t.type, "ID3 ").size(), c.expectedData) << t.plain << ": " << c.name;
      EXPECT_EQ(titleOf(readSet(out.bytes, t.type), F::Id3v2), "New") << t.plain << ": " << c.name;
    }
  }
}

TEST(Id3Chunk, AnotherToolsChunkIsReplacedAndTheCaseFollowsTheOption) {
  for (const auto& c : kTypes) {
    const Bytes file = fixture(c.tagged);
    EXPECT_EQ(titleOf(readSet(file, c.type), F::Id3v2), "Mutagen Title");
    const Saved out = save(file, c.type, id3("Ours"));
    const auto ids = layoutOf(out.bytes, c.type);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ID3 ") + std::count(ids.begin(), ids.end(), "id3 "), 1);
    EXPECT_EQ(ids.back(), "ID3 ");
    SaveOptions lower;
    lower.upperCaseId3Chunk = false;
    EXPECT_EQ(layoutOf(save(file, c.type, id3("Ours"), lower).bytes, c.type).back(), "id3 ");
  }
}

TEST(Id3Chunk, AnEmptyTagRemovesTheChunkAndFixesTheSize) {
  for (const auto& c : kTypes) {
    const Bytes file = fixture(c.tagged);
    const Saved out = save(file, c.type, GenericTag(F::Id3v2));
    const auto ids = layoutOf(out.bytes, c.type);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "id3 ") + std::count(ids.begin(), ids.end(), "ID3 "), 0);
    EXPECT_EQ(readSet(out.bytes, c.type).find(F::Id3v2), nullptr);
    EXPECT_FALSE(out.sourceMoved);  // the chunk was the last one: the file is cut
    // Nothing to remove: nothing changes.
    EXPECT_FALSE(save(fixture(c.plain), c.type, GenericTag(F::Id3v2)).changed);
  }
}

TEST(Id3Chunk, OddLengthsArePadded) {
  // With paddings 0 and 1 one of the two tags has an odd length.
  for (const auto& c : kTypes) {
    for (std::uint32_t padding : {0u, 1u}) {
      SaveOptions options;
      options.preferredPadding = padding;
      const Bytes out = save(fixture(c.plain), c.type, id3("Odd"), options).bytes;
      layoutOf(out, c.type);
      EXPECT_EQ(out.size() % 2, 0u);
      EXPECT_EQ(titleOf(readSet(out, c.type), F::Id3v2), "Odd");
    }
  }
  // An odd data chunk keeps its pad byte in front of the new chunk.
  const Bytes odd = fixture("wav/odd-data.wav");
  const Bytes out = save(odd, T::Wav, id3("After odd data")).bytes;
  EXPECT_EQ((layoutOf(out, T::Wav)), (std::vector<std::string>{"fmt ", "data", "ID3 "}));
  EXPECT_TRUE(std::equal(odd.begin() + 8, odd.end(), out.begin() + 8));
}

TEST(WavAiffWriters, AChunkAppendedBehindAnUnpaddedOddChunkGetsThePadByteFirst) {
  // The 801-byte data chunk without its pad byte, the RIFF size without it.
  Bytes file = fixture("wav/odd-data.wav");
  file.pop_back();
  const Bytes size = sizeField(static_cast<std::uint32_t>(file.size() - 8), ChunkSizeOrder::LittleEndian);
  std::copy(size.begin(), size.end(), file.begin() + 4);
  for (const GenericTag& tag : {id3("Behind"), test::tagWithTitle(F::InfoChunk, "Behind")}) {
    const Saved out = save(file, T::Wav, tag);
    EXPECT_FALSE(out.sourceMoved);
    EXPECT_EQ(layoutOf(out.bytes, T::Wav).back(), tag.format == F::Id3v2 ? "ID3 " : "LIST");
    EXPECT_EQ(out.bytes[file.size()], 0);
    EXPECT_EQ(titleOf(readSet(out.bytes, T::Wav), tag.format), "Behind");
  }
}

TEST(WavAiffWriters, AChunkAppendedGoesBeforeARemnantTooShortForAChunk) {
  // 1 to 7 bytes behind the last whole chunk, inside the container: no walk
  // reads them, and a chunk put behind them would be read from their first
  // byte. The new chunk goes behind the last whole chunk; the remnant stays.
  for (const TypeCase& c : kTypes) {
    for (std::size_t remnant = 1; remnant < 8; ++remnant) {
      Bytes file = fixture(c.plain);
      file.insert(file.end(), remnant, 0x01);
      const Bytes size = sizeField(static_cast<std::uint32_t>(file.size() - 8), orderOf(c.type));
      std::copy(size.begin(), size.end(), file.begin() + 4);
      const F text = c.type == T::Wav ? F::InfoChunk : F::AiffTextChunks;
      for (const GenericTag& tag : {id3("Found"), test::tagWithTitle(text, "Found")}) {
        const Saved out = save(file, c.type, tag);
        EXPECT_EQ(titleOf(readSet(out.bytes, c.type), tag.format), "Found") << c.plain << ", " << remnant;
        EXPECT_TRUE(std::equal(out.bytes.end() - static_cast<std::ptrdiff_t>(remnant), out.bytes.end(),
                               file.end() - static_cast<std::ptrdiff_t>(remnant)));
        // Rewritten in its room, and cleared, with the remnant still behind.
        const Saved again = save(out.bytes, c.type, tag.format == F::Id3v2 ? id3("Again") : tag);
        EXPECT_EQ(again.bytes.size(), out.bytes.size()) << c.plain << ", " << remnant;
        const Saved cleared = save(out.bytes, c.type, GenericTag(tag.format));
        EXPECT_EQ(cleared.bytes, file) << c.plain << ", " << remnant;
      }
    }
  }
}

TEST(WavAiffReaders, AnId3ChunkThatFailsToReadFailsTheRead) {
  // Compressed frames that inflate past the tag's budget: the primary tag
  // cannot be read, so neither can the file (as with a leading ID3v2 tag).
  namespace b = id3v2_test;
  const Bytes title = b::text(3, std::string(300u << 10, 'a'));
  const Bytes frame =
      b::frame23("TIT2", b::cat({b::be32(static_cast<std::uint32_t>(title.size())), b::zlibCompress(title)}), 0x80);
  const Bytes tag = b::tagOf(3, 0, b::cat({frame, frame, frame, frame}));
  for (const TypeCase& c : kTypes) {
    Bytes file = fixture(c.plain);
    auto chunk = makeChunk("ID3 ", tag, orderOf(c.type));
    ASSERT_TRUE(chunk);
    file.insert(file.end(), chunk->begin(), chunk->end());
    const Bytes size = sizeField(static_cast<std::uint32_t>(file.size() - 8), orderOf(c.type));
    std::copy(size.begin(), size.end(), file.begin() + 4);
    const MemorySource source(file);
    auto set = containerOps(c.type)->readTags(source, c.type);
    ASSERT_FALSE(set) << c.plain;
    EXPECT_EQ(set.error().message, "Attempted to read/write an abnormally large amount of data");
  }
}

TEST(Id3Chunk, TheFirstChunkIsRemovedAndASecondOneStays) {
  const Bytes file = fixture("wav/two-id3-chunks.wav");
  // The last chunk is the newest: a save appends its chunk behind the others.
  EXPECT_EQ(titleOf(readSet(file, T::Wav), F::Id3v2), "Second Title");
  const Bytes out = save(file, T::Wav, id3("Third")).bytes;
  EXPECT_EQ(layoutOf(out, T::Wav), (std::vector<std::string>{"fmt ", "data", "ID3 ", "ID3 "}));
  EXPECT_EQ(titleOf(readSet(out, T::Wav), F::Id3v2), "Third");
  const Bytes cleared = save(file, T::Wav, GenericTag(F::Id3v2)).bytes;
  EXPECT_EQ(layoutOf(cleared, T::Wav), (std::vector<std::string>{"fmt ", "data", "ID3 "}));
  EXPECT_EQ(titleOf(readSet(cleared, T::Wav), F::Id3v2), "Second Title");
}

TEST(Id3Chunk, AChunkBeforeTheAudioMovesToTheEnd) {
  // "id3 " between "fmt " and "data", as some tools place it.
  const Bytes tagged = fixture("wav/id3-chunk.wav");
  const MemorySource source(tagged);
  auto chunks = walkContainerStrict(source, ChunkSizeOrder::LittleEndian);
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->chunks.size(), 3u);
  const Chunk &fmt = chunks->chunks[0], &data = chunks->chunks[1], &tag = chunks->chunks[2];
  Bytes file(tagged.begin(), tagged.begin() + static_cast<std::ptrdiff_t>(fmt.end));
  file.insert(file.end(), tagged.begin() + static_cast<std::ptrdiff_t>(tag.offset), tagged.end());
  file.insert(file.end(), tagged.begin() + static_cast<std::ptrdiff_t>(data.offset),
              tagged.begin() + static_cast<std::ptrdiff_t>(data.end));
  EXPECT_EQ(layoutOf(file, T::Wav), (std::vector<std::string>{"fmt ", "id3 ", "data"}));
  const Saved out = save(file, T::Wav, id3("Moved"));
  EXPECT_TRUE(out.sourceMoved);
  EXPECT_EQ(layoutOf(out.bytes, T::Wav), (std::vector<std::string>{"fmt ", "data", "ID3 "}));
  EXPECT_EQ(lastChunk(out.bytes, T::Wav, "data"), lastChunk(tagged, T::Wav, "data"));
}

TEST(Id3Chunk, BytesAfterTheContainerStayAfterIt) {
  Bytes file = fixture("wav/plain.wav");
  const std::size_t riffEnd = file.size();
  file.insert(file.end(), {'t', 'r', 'a', 'i', 'l'});
  const Bytes out = save(file, T::Wav, id3("Inside")).bytes;
  EXPECT_TRUE(std::equal(out.end() - 5, out.end(), file.end() - 5));
  const Bytes riff(out.begin(), out.end() - 5);
  EXPECT_EQ(layoutOf(riff, T::Wav).back(), "ID3 ");
  EXPECT_GT(riff.size(), riffEnd);
}

TEST(RiffInfoList, IsReplacedInPlaceOrAppendedAtTheEnd) {
  const Bytes info = fixture("wav/info.wav");
  const TagSet set = readSet(info, T::Wav);
  EXPECT_EQ(set.find(F::Id3v2), nullptr);
  ASSERT_NE(set.find(F::InfoChunk), nullptr);
  EXPECT_EQ(titleOf(set, F::InfoChunk), "FF Title");
  // ffmpeg's list written back is the same bytes: no edit at all.
  EXPECT_FALSE(save(info, T::Wav, *set.find(F::InfoChunk)).changed);

  const GenericTag title = test::tagWithTitle(F::InfoChunk, "New");
  const Bytes replaced = save(info, T::Wav, title).bytes;
  EXPECT_EQ(layoutOf(replaced, T::Wav), (std::vector<std::string>{"fmt ", "LIST", "data"}));
  EXPECT_EQ(titleOf(readSet(replaced, T::Wav), F::InfoChunk), "New");

  const Bytes appended = save(fixture("wav/plain.wav"), T::Wav, title).bytes;
  EXPECT_EQ(layoutOf(appended, T::Wav), (std::vector<std::string>{"fmt ", "data", "LIST"}));
  EXPECT_EQ(lastChunk(appended, T::Wav, "LIST"), (Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 'N', 'e', 'w', 0}));

  const Bytes removed = save(info, T::Wav, GenericTag(F::InfoChunk)).bytes;
  EXPECT_EQ(layoutOf(removed, T::Wav), (std::vector<std::string>{"fmt ", "data"}));
}

TEST(AiffTextChunks, AreReplacedAtTheFirstOnesPlace) {
  const Bytes text = fixture("aiff/text-chunks.aiff");
  const TagSet set = readSet(text, T::Aiff);
  ASSERT_NE(set.find(F::AiffTextChunks), nullptr);
  // Written back they keep their length (ffmpeg's zero byte becomes a pad byte).
  EXPECT_FALSE(save(text, T::Aiff, *set.find(F::AiffTextChunks)).sourceMoved);

  GenericTag changed = *set.find(F::AiffTextChunks);
  changed.items[0].value.text = "A longer, odd title";
  const Bytes out = save(text, T::Aiff, changed).bytes;
  EXPECT_EQ(layoutOf(out, T::Aiff), (std::vector<std::string>{"NAME", "AUTH", "(c) ", "ANNO", "COMM", "SSND"}));
  EXPECT_EQ(titleOf(readSet(out, T::Aiff), F::AiffTextChunks), "A longer, odd title");

  // sox's COMT chunk before COMM: the new chunks stand where it stood.
  const Bytes comt = fixture("aiff/comt.aiff");
  GenericTag tag = *readSet(comt, T::Aiff).find(F::AiffTextChunks);
  tag.items.push_back(TagItem::of(Key::TrackTitle, ItemValue::ofText("Named")));
  const Bytes named = save(comt, T::Aiff, tag).bytes;
  EXPECT_EQ(layoutOf(named, T::Aiff), (std::vector<std::string>{"NAME", "ANNO", "COMM", "SSND"}));
  EXPECT_EQ(lastChunk(named, T::Aiff, "ANNO"), (Bytes{'P', 'r', 'o', 'c', 'e', 's', 's', 'e', 'd', ' ', 'b', 'y', ' ', 'S', 'o', 'X'}));

  // Files without text chunks hold no such tag.
  EXPECT_EQ(readSet(fixture("aiff/plain.aiff"), T::Aiff).find(F::AiffTextChunks), nullptr);
}

TEST(WavAiffWriters, CheckTheFileBeforeRecordingAnything) {
  for (const auto& c : kTypes) {
    const Bytes good = fixture(c.tagged);
    const bool le = c.type == T::Wav;
    auto put32 = [&](Bytes& b, std::size_t at, std::uint32_t v) {
      const Bytes field = sizeField(v, orderOf(c.type));
      std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const GenericTag other = test::tagWithTitle(le ? F::InfoChunk : F::AiffTextChunks, "x");

    Bytes larger = good;  // a container size one byte past the file
    put32(larger, 4, static_cast<std::uint32_t>(good.size() - 7));
    Bytes chunkPast = good;  // the first chunk claims more than the container
    put32(chunkPast, 16, 0x7FFFFFFF);
    for (const Bytes* bad : {&larger, &chunkPast}) {
      EXPECT_EQ(failure(*bad, c.type, id3("x")), errors::kSizeMismatch);
      EXPECT_EQ(failure(*bad, c.type, other), errors::kSizeMismatch);
      EXPECT_EQ(failure(*bad, c.type, GenericTag(F::Id3v2)), errors::kSizeMismatch);
      // Reading is lenient, as other readers are.
      EXPECT_TRUE(containerOps(c.type)->readTags(MemorySource(*bad), c.type));
    }
    EXPECT_EQ(failure(good, c.type, GenericTag(F::ApeTag)), errors::kUnsupportedTag);
  }

  // A LIST chunk that runs past the RIFF data.
  Bytes info = fixture("wav/info.wav");
  info[0x28] = 0xF0;
  EXPECT_EQ(failure(info, T::Wav, test::tagWithTitle(F::InfoChunk, "x")), errors::kSizeMismatch);
  EXPECT_EQ(failure(info, T::Wav, id3("x")), errors::kSizeMismatch);

  Bytes notRiff = fixture("wav/plain.wav");
  notRiff[0] = 'X';
  EXPECT_EQ(failure(notRiff, T::Wav, id3("x")), "Wav: WAV file doesn't contain a RIFF chunk");
  Bytes avi = fixture("wav/plain.wav");
  std::copy_n("AVI ", 4, avi.begin() + 8);
  EXPECT_EQ(failure(avi, T::Wav, test::tagWithTitle(F::InfoChunk, "x")), "Wav: Found RIFF file, format is not WAVE");
}

/// A RIFF file of almost 4 GiB that exists only as its first bytes: one
/// "data" chunk filling the container to the limit of the size field; every
/// byte after the headers reads as zero.
class NearlyFullRiff final : public ByteSource {
 public:
  NearlyFullRiff() {
    const std::uint32_t riffSize = 0xFFFFFF00;
    ByteWriter out;
    out.text("RIFF").u32le(riffSize).text("WAVE").text("data").u32le(riffSize - 4 - 8);
    head_ = out.take();
  }
  std::uint64_t size() const override { return 8 + std::uint64_t{0xFFFFFF00}; }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = offset + i < head_.size() ? head_[static_cast<std::size_t>(offset + i)] : 0;
    return {};
  }

 private:
  Bytes head_;
};

TEST(WavAiffWriters, AContainerPastFourGibibytesIsRefused) {
  const NearlyFullRiff source;
  EditPlan plan(source);
  auto ok = kWavContainer.writeTag(plan, T::Wav, id3(std::string(300, 'x')), SaveOptions{});
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, errors::kTooMuchData);
  EXPECT_FALSE(plan.changed());
  // A small INFO list still fits.
  EXPECT_TRUE(kWavContainer.writeTag(plan, T::Wav, test::tagWithTitle(F::InfoChunk, "x"), SaveOptions{}));
  EXPECT_FALSE(plan.sourceMoved());
}

TEST(WavAiffReaders, TakeTheTagsInTypeOrder) {
  const TagSet wav = readSet(fixture("wav/info-id3-chunk.wav"), T::Wav);
  ASSERT_EQ(wav.tags.size(), 2u);
  EXPECT_EQ(wav.tags[0].format, F::Id3v2);
  EXPECT_EQ(wav.tags[1].format, F::InfoChunk);
  const TagSet aiff = readSet(fixture("aiff/id3-text-chunks.aiff"), T::Aiff);
  ASSERT_EQ(aiff.tags.size(), 2u);
  EXPECT_EQ(aiff.tags[0].format, F::Id3v2);
  EXPECT_EQ(titleOf(aiff, F::Id3v2), "FF Title");
  EXPECT_EQ(aiff.tags[1].format, F::AiffTextChunks);
  EXPECT_EQ(readSet(fixture("aiff/plain.aifc"), T::Aiff).tags.size(), 0u);
}

}  // namespace
}  // namespace tw
