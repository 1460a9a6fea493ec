/*
 * Checks the reading and writing of INFO lists, both as a round trip of a list from a WAV fixture
 * and on lists built by hand. Reader and writer share one byte form: the data of a LIST chunk,
 * starting at "INFO" and without the chunk's own 8-byte header. The fixture is cut down to that
 * form by a small chunk walk here, and tags are compared as ordered pairs of key and text, so a
 * change in item order fails a test too.
 */
#include "metadata/tags/riff_info/riff_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "metadata/core/byte_writer.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

Bytes fileBytes(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
  // A file that can't be opened gives no bytes, which the caller notices as an empty list.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data of the first LIST chunk of a WAV fixture whose chunks start at 12.
Bytes infoListOf(const Bytes& wav) {
  const ByteView file(wav);
  std::size_t at = 12;
  while (file.has(at, 8)) {
    const std::uint32_t size = *file.u32le(at + 4);
    if (file.startsWith(at, "LIST")) return file.sub(at + 8, size)->copy();
    // Sizes leave out the pad byte, so an odd size moves one byte further to reach the next
    // header.
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<std::pair<ItemKey, std::string>> itemsOf(const GenericTag& tag) {
  std::vector<std::pair<ItemKey, std::string>> out;
  for (const auto& item : tag.items) out.emplace_back(item.key, item.value.text);
  return out;
}

TEST(RiffInfo, ReadsFfmpegsListAndWritesTheSameBytesBack) {
  const Bytes list = infoListOf(fileBytes("wav/info.wav"));
  ASSERT_FALSE(list.empty());
  auto tag = readRiffInfo(list);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->format, TagFormat::InfoChunk);
  const std::vector<std::pair<ItemKey, std::string>> expected{
      {Key::TrackArtist, "FF Artist"}, {Key::Comment, "ff comment"}, {Key::RecordingDate, "2002"},
      {Key::Genre, "Jazz"},           {Key::TrackTitle, "FF Title"}, {Key::Album, "FF Album"},
      {Key::TrackNumber, "5"},
  };
  auto items = itemsOf(*tag);
  ASSERT_EQ(items.size(), expected.size() + 1);
  // The last item is compared by key alone, since its text depends on the ffmpeg build that made
  // the fixture.
  EXPECT_EQ(std::vector(items.begin(), items.end() - 1), expected);
  EXPECT_EQ(items.back().first, ItemKey::other("ISFT"));  // ffmpeg's own name and version

  auto rendered = renderRiffInfo(*tag);
  ASSERT_TRUE(rendered);
  // Equal bytes require that the order, the padding and the item without a mapped key all survive
  // the round trip.
  EXPECT_EQ(*rendered, list);
}

TEST(RiffInfo, SubChunksHoldTheTextAZeroByteAndEvenLengths) {
  const GenericTag tag = test::textTag(TagFormat::InfoChunk, {{Key::TrackTitle, "ab"}, {Key::TrackArtist, "abc"}});
  auto rendered = renderRiffInfo(tag);
  ASSERT_TRUE(rendered);
  // The size counts the zero byte but not the pad: "ab" gives 3 and needs a pad byte, while "abc"
  // gives 4 and needs none.
  const Bytes expected{'I', 'N', 'F', 'O',                                       //
                       'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0, 0,           // "ab", zero, pad
                       'I', 'A', 'R', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 0};        // "abc", zero
  EXPECT_EQ(*rendered, expected);
}

TEST(RiffInfo, LeavesOutWhatItCannotStore) {
  GenericTag tag = test::textTag(TagFormat::InfoChunk, {{Key::TrackTitle, ""},
                                                        {Key::TrackArtists, "A, B"},  // no INFO identifier
                                                        {ItemKey::other("isft"), "lower case"},
                                                        {ItemKey::other("IENGR"), "five letters"}});
  tag.items.push_back(TagItem::of(ItemKey::other("IKEY"), ItemValue::ofBytes({1, 2})));
  auto rendered = renderRiffInfo(tag);
  ASSERT_TRUE(rendered);
  EXPECT_TRUE(rendered->empty());  // no sub-chunk: no list at all

  tag.items.push_back(TagItem::of(ItemKey::other("ISRC"), ItemValue::ofUrl("x")));
  rendered = renderRiffInfo(tag);
  ASSERT_TRUE(rendered);
  // A URL value is stored like text: 4 bytes of "INFO", an 8-byte header, then "x" and its zero
  // byte make 14. The five items from before still add nothing.
  EXPECT_EQ(rendered->size(), 4u + 8 + 2);
}

TEST(RiffInfo, TheItrkAliasIsWrittenBackAsIprt) {
  ByteWriter list;
  // The size of 2 covers "7" and its zero byte, so no pad byte follows.
  list.text("INFO").text("ITRK").u32le(2).text("7").u8(0);
  auto tag = readRiffInfo(list.view());
  ASSERT_TRUE(tag);
  ASSERT_EQ(itemsOf(*tag), (std::vector<std::pair<ItemKey, std::string>>{{Key::TrackNumber, "7"}}));
  auto rendered = renderRiffInfo(*tag);
  ASSERT_TRUE(rendered);
  // Offset 4 is the first sub-chunk's identifier, right after "INFO". Both identifiers read as the
  // track number, and the key does not record which one was used.
  EXPECT_TRUE(ByteView(*rendered).startsWith(4, "IPRT"));
}

TEST(RiffInfo, AnOverrunningSubChunkEndsTheList) {
  ByteWriter list;
  // "IART" claims 1000 bytes where 3 are left; the reader keeps those 3 as the value instead of
  // dropping the item or failing.
  list.text("INFO").text("INAM").u32le(4).text("abc").u8(0).text("IART").u32le(1000).text("cut");
  auto tag = readRiffInfo(list.view());
  ASSERT_TRUE(tag);
  EXPECT_EQ(itemsOf(*tag), (std::vector<std::pair<ItemKey, std::string>>{{Key::TrackTitle, "abc"},
                                                                         {Key::TrackArtist, "cut"}}));
  // Another list type, or too few bytes for one, gives no items.
  for (const Bytes& other : {Bytes{'a', 'd', 't', 'l'}, Bytes{'I', 'N'}, Bytes{}}) {
    auto none = readRiffInfo(other);
    // These inputs count as a successful read of an empty tag, not as an error.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->items.empty());
  }
}

}  // namespace
}  // namespace tw
