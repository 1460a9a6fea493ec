/*
 * Builds small RIFF and FORM files in memory and checks how two walkers split them into chunks.
 * The strict walk returns the container together with its chunks and fails when a size does not
 * fit the file, as a writer needs. The lenient walk returns just the chunks and keeps what it can
 * reach. Several tests build a consistent file with the helper, then patch single size bytes by
 * offset, so their numbers depend on the 12-byte container header and 8-byte chunk headers laid
 * out there.
 */
#include "metadata/core/riff_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/core/byte_writer.h"

namespace tw {
namespace {

struct Piece {
  std::string id;
  std::string data;
};

// A container of `pieces`, each chunk padded to even length unless `padLast`
// is false; `sizeDelta` is added to the container's size field.
Bytes container(ChunkSizeOrder order, std::vector<Piece> pieces, bool padLast = true, std::int64_t sizeDelta = 0) {
  ByteWriter body;
  body.text(order == ChunkSizeOrder::LittleEndian ? "WAVE" : "AIFF");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& p = pieces[i];
    // The chunk's size field holds the unpadded length, so "abc" is stored as 3 even when a pad
    // byte follows.
    body.bytes(chunkHeader(p.id, static_cast<std::uint32_t>(p.data.size()), order)).text(p.data);
    if (p.data.size() % 2 && (padLast || i + 1 < pieces.size())) body.u8(0);
  }
  ByteWriter out;
  // The size covers the form type, the chunks and their pad bytes but not these first 8 bytes, so
  // with no delta it equals the file length minus 8.
  out.text(order == ChunkSizeOrder::LittleEndian ? "RIFF" : "FORM")
      .bytes(sizeField(static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + sizeDelta), order))
      .bytes(body.view());
  return out.take();
}

std::vector<std::string> ids(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  // The length is given because an id is exactly four characters, trailing spaces included, as in
  // "fmt ".
  for (const auto& c : chunks) out.emplace_back(c.id, 4);
  return out;
}

TEST(RiffChunks, WalksBothByteOrdersAndSkipsPadBytes) {
  for (auto order : {ChunkSizeOrder::LittleEndian, ChunkSizeOrder::BigEndian}) {
    const Bytes file = container(order, {{"fmt ", "0123"}, {"odd ", "abc"}, {"data", "xy"}});
    const MemorySource source(file);
    auto chunks = walkContainerStrict(source, order);
    ASSERT_TRUE(chunks) << chunks.error().message;
    EXPECT_EQ(chunks->container.end(), file.size());
    ASSERT_EQ(ids(chunks->chunks), (std::vector<std::string>{"fmt ", "odd ", "data"}));
    const Chunk& odd = chunks->chunks[1];
    // 12 bytes of container header plus the 12 bytes of "fmt " (8 of header, 4 of data) put this
    // chunk at 24.
    EXPECT_EQ(odd.offset, 24u);
    EXPECT_EQ(odd.size, 3u);
    EXPECT_EQ(odd.dataOffset(), 32u);
    EXPECT_EQ(odd.length(), 12u);  // header, 3 bytes, pad byte
    EXPECT_EQ(chunks->chunks[2].offset, 36u);
  }
}

TEST(RiffChunks, AnOddLastChunkMayLackItsPadByte) {
  const Bytes file = container(ChunkSizeOrder::BigEndian, {{"COMM", "12"}, {"SSND", "abc"}}, false);
  const MemorySource source(file);
  auto chunks = walkContainerStrict(source, ChunkSizeOrder::BigEndian);
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->chunks.size(), 2u);
  // "SSND" starts at 22 and ends at 22 + 8 + 3 = 33, the file length; counting the absent pad byte
  // would put its end at 34, past the file.
  EXPECT_EQ(chunks->chunks[1].end, file.size());
}

TEST(RiffChunks, TrailingBytesShorterThanAHeaderEndTheWalk) {
  Bytes file = container(ChunkSizeOrder::LittleEndian, {{"fmt ", "0123"}});
  file.insert(file.end(), {'J', 'U', 'N', 'K', 1, 0, 0});
  // The container has to claim the 7 extra bytes too, or they would lie outside it. The size goes
  // from 16 to 23, which fits the low byte without a carry.
  file[4] += 7;
  const MemorySource source(file);
  auto chunks = walkContainerStrict(source, ChunkSizeOrder::LittleEndian);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(ids(chunks->chunks), (std::vector<std::string>{"fmt "}));
}

TEST(RiffChunks, AChunkPastTheEndFailsAWriterAndEndsARead) {
  // "data" claims 100 bytes where 2 are left.
  Bytes file = container(ChunkSizeOrder::LittleEndian, {{"fmt ", "0123"}, {"data", "xy"}});
  // Offset 28 is the low size byte of "data": 12 for the container header, 12 for "fmt " and 4 for
  // the id.
  file[28] = 100;
  const MemorySource source(file);
  auto strict = walkContainerStrict(source, ChunkSizeOrder::LittleEndian);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, errors::kSizeMismatch);

  auto lenient = walkContainerLenient(source, ChunkSizeOrder::LittleEndian);
  ASSERT_TRUE(lenient);
  ASSERT_EQ(ids(*lenient), (std::vector<std::string>{"fmt ", "data"}));
  // The lenient walk keeps the claimed size but clamps the end to the file, so a reader must take
  // the available bytes from the end and not from the size.
  EXPECT_EQ(lenient->back().size, 100u);
  EXPECT_EQ(lenient->back().end, file.size());
}

TEST(RiffChunks, AContainerLargerThanTheFileFailsAWriterOnly) {
  // The body is 4 + 10 + 12 = 26 bytes, so a size of 27 puts the container's end one byte past the
  // file while both chunks still fit.
  const Bytes file = container(ChunkSizeOrder::BigEndian, {{"COMM", "12"}, {"SSND", "abcd"}}, true, 1);
  const MemorySource source(file);
  auto strict = walkContainerStrict(source, ChunkSizeOrder::BigEndian);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, errors::kSizeMismatch);
  auto lenient = walkContainerLenient(source, ChunkSizeOrder::BigEndian);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->size(), 2u);

  // A size too small to hold the form type names no chunk a writer could use.
  Bytes tiny = container(ChunkSizeOrder::BigEndian, {{"COMM", "12"}});
  // The size is big-endian, so byte 7 is the lowest; the field becomes 3, one less than the form
  // type takes.
  tiny[7] = 3;
  tiny[6] = tiny[5] = tiny[4] = 0;
  const MemorySource tinySource(tiny);
  EXPECT_FALSE(walkContainerStrict(tinySource, ChunkSizeOrder::BigEndian));
}

TEST(RiffChunks, TheChunkCountIsBounded) {
  std::vector<Piece> many(kMaxChunks + 1, Piece{"JUNK", ""});
  const Bytes file = container(ChunkSizeOrder::LittleEndian, many);
  const MemorySource source(file);
  auto strict = walkContainerStrict(source, ChunkSizeOrder::LittleEndian);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message, errors::kTooMuchData);
  auto lenient = walkContainerLenient(source, ChunkSizeOrder::LittleEndian);
  ASSERT_TRUE(lenient);
  // At the limit the lenient walk stops and returns the chunks found so far instead of an error.
  EXPECT_EQ(lenient->size(), kMaxChunks);
}

TEST(RiffChunks, MakesChunksWithPadBytes) {
  const Bytes odd{'a', 'b', 'c'};
  auto le = makeChunk("ID3 ", odd, ChunkSizeOrder::LittleEndian);
  ASSERT_TRUE(le);
  EXPECT_EQ(*le, (Bytes{'I', 'D', '3', ' ', 3, 0, 0, 0, 'a', 'b', 'c', 0}));
  auto be = makeChunk("NAME", Bytes{'a', 'b'}, ChunkSizeOrder::BigEndian);
  ASSERT_TRUE(be);
  EXPECT_EQ(*be, (Bytes{'N', 'A', 'M', 'E', 0, 0, 0, 2, 'a', 'b'}));
}

TEST(RiffChunks, ChunkTextStopsAtZeroAndFallsBackToLatin1) {
  EXPECT_EQ(chunkText(Bytes{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(chunkText(Bytes{0xC3, 0xA9, 0, 0}), "\xC3\xA9");
  // A lone 0xE9 is not valid UTF-8, so the text is taken as Latin-1 and converted to the two bytes
  // of the same letter. The case above is already valid UTF-8 and passes unchanged.
  EXPECT_EQ(chunkText(Bytes{'c', 'a', 'f', 0xE9}), "caf\xC3\xA9");
  EXPECT_EQ(chunkText(Bytes{}), "");
}

}  // namespace
}  // namespace tw
