/*
 * Checks AIFF text chunks in both directions against the generic tag. For reading, a fixture's
 * bytes are walked as big-endian chunks, the text chunks are fed into one tag, and itemsOf
 * flattens that tag into pairs of key and text, so one comparison covers content and order. One
 * read case builds its chunk content by hand instead. For writing, the output of renderAiffText is
 * held against exact bytes or an exact length.
 */
#include "metadata/tags/aiff_text/aiff_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "metadata/core/byte_writer.h"
#include "metadata/core/riff_chunks.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

Bytes fileBytes(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tag of every text chunk of an AIFF fixture, read chunk by chunk.
GenericTag textTagOf(const std::string& name) {
  const Bytes file = fileBytes(name);
  const MemorySource source(file);
  GenericTag tag(TagFormat::AiffTextChunks);
  auto chunks = walkContainerLenient(source, ChunkSizeOrder::BigEndian);
  EXPECT_TRUE(chunks);
  for (const Chunk& c : *chunks) {
    // The length is given as 4, so the view does not depend on a zero byte after the id.
    const std::string_view id(c.id, 4);
    if (isAiffTextChunk(id)) readAiffTextChunk(tag, id, *ByteView(file).sub(c.dataOffset(), c.size));
  }
  return tag;
}

std::vector<std::pair<ItemKey, std::string>> itemsOf(const GenericTag& tag) {
  std::vector<std::pair<ItemKey, std::string>> out;
  for (const auto& item : tag.items) out.emplace_back(item.key, item.value.text);
  return out;
}

const ItemKey kCopyright = ItemKey::other(std::string(kAiffCopyrightId));

TEST(AiffText, ReadsFfmpegsTextChunks) {
  // ffmpeg ends odd-length texts with a zero byte; it is not part of the text.
  EXPECT_EQ(itemsOf(textTagOf("aiff/text-chunks.aiff")),
            (std::vector<std::pair<ItemKey, std::string>>{{Key::TrackTitle, "FF Title"},
                                                          {Key::TrackArtist, "FF Author"},
                                                          {kCopyright, "FF 2020"},
                                                          {Key::Comment, "ff comment"}}));
}

TEST(AiffText, ReadsTheCommentsOfSoxsComtChunk) {
  EXPECT_EQ(itemsOf(textTagOf("aiff/comt.aiff")),
            (std::vector<std::pair<ItemKey, std::string>>{{Key::Comment, "Processed by SoX"}}));
}

TEST(AiffText, ReadsEveryCommentOfAComtChunkThatFits) {
  ByteWriter comt;
  comt.u16be(3);
  // Here a comment is eight bytes of fixed fields, the last two holding the text length, then the
  // text. The length says 3 and leaves out the pad byte, so a reader that forgot to skip it would
  // start the next comment one byte early.
  comt.u32be(0).u16be(0).u16be(3).text("one").u8(0);  // odd length: pad byte
  comt.u32be(0).u16be(0).u16be(2).text("tw");
  // Only 3 of the claimed 500 bytes follow. The comment is dropped whole rather than shortened to
  // "cut", and the two before it stay.
  comt.u32be(0).u16be(0).u16be(500).text("cut");      // claims more than there is
  GenericTag tag(TagFormat::AiffTextChunks);
  readAiffTextChunk(tag, "COMT", comt.view());
  EXPECT_EQ(itemsOf(tag),
            (std::vector<std::pair<ItemKey, std::string>>{{Key::Comment, "one"}, {Key::Comment, "tw"}}));
  GenericTag none(TagFormat::AiffTextChunks);
  // One byte cannot hold the two-byte comment count, and SSND is no text chunk; neither call may
  // add an item.
  readAiffTextChunk(none, "COMT", Bytes{0xFF});
  readAiffTextChunk(none, "SSND", Bytes{'x'});
  EXPECT_TRUE(none.items.empty());
}

TEST(AiffText, WritesTheChunksInTheirOrderWithPadBytes) {
  // The items are out of chunk order on purpose. The second title, the album and the empty comment
  // must leave no trace, while the two other comments get a chunk apiece.
  GenericTag tag = test::textTag(TagFormat::AiffTextChunks, {{Key::Comment, "c1"},
                                                             {Key::TrackArtist, "Au"},
                                                             {kCopyright, "(C)"},
                                                             {Key::TrackTitle, "Odd"},
                                                             {Key::TrackTitle, "second title"},
                                                             {Key::Album, "not a text chunk"},
                                                             {Key::Comment, ""},
                                                             {Key::Comment, "c2"}});
  auto rendered = renderAiffText(tag);
  ASSERT_TRUE(rendered);
  ByteWriter expected;
  // The size field counts the text alone: 3 for "Odd", though four bytes follow it with the pad
  // byte.
  expected.text("NAME").u32be(3).text("Odd").u8(0);
  expected.text("AUTH").u32be(2).text("Au");
  expected.text("(c) ").u32be(3).text("(C)").u8(0);
  expected.text("ANNO").u32be(2).text("c1");
  expected.text("ANNO").u32be(2).text("c2");
  EXPECT_EQ(*rendered, expected.view());
}

TEST(AiffText, WritesReadChunksBackInTheSameLength) {
  // ffmpeg's "FF Author" chunk holds 10 bytes (text and zero); written back it
  // holds 9 and a pad byte, so nothing after it moves.
  const GenericTag tag = textTagOf("aiff/text-chunks.aiff");
  auto rendered = renderAiffText(tag);
  ASSERT_TRUE(rendered);
  // Each term is 8 bytes of id and size plus the text rounded up to an even length: 8 for "FF
  // Title", 9 to 10 for "FF Author", 7 to 8 for "FF 2020", 10 for "ff comment".
  EXPECT_EQ(rendered->size(), (8u + 8) + (8 + 10) + (8 + 8) + (8 + 10));
  EXPECT_TRUE(renderAiffText(GenericTag(TagFormat::AiffTextChunks))->empty());
}

}  // namespace
}  // namespace tw
