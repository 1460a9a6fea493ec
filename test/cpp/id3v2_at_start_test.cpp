// The ID3v2 tag at the start of a file: reading only its bytes, replacing it.

#include <gtest/gtest.h>

#include <algorithm>

#include "metadata/tags/id3v2/id3v2.h"
#include "test/cpp/tag_builders.h"
#include "test/cpp/test_sources.h"
#include "test/cpp/id3v2_test_bytes.h"

namespace tw {
namespace {

using namespace id3v2_test;

/// The file with its leading tag's bytes replaced by `tag` (removed when empty).
Bytes replacedTag(const Bytes& original, const Bytes& tag) {
  test::PlannedFile file(original);
  if (tag.empty()) {
    EXPECT_TRUE(removeLeadingId3v2(file.plan));
  } else {
    auto length = leadingId3v2Length(file.plan);
    EXPECT_TRUE(length);
    EXPECT_TRUE(file.plan.replace(0, std::min<std::uint64_t>(*length, original.size()), tag));
  }
  return file.bytes();
}

TEST(Id3v2AtStart, ReadsOnlyTheTagsOwnBytes) {
  const Bytes tag = tagOf(3, 0, cat({frame23("TIT2", text(0, "T")), Bytes(100, 0)}));
  test::CountingSource file(cat({tag, Bytes(1 << 20, 0xFF)}));
  auto r = readLeadingId3v2(file);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->items.size(), 1u);
  EXPECT_EQ(file.furthest(), tag.size());
}

TEST(Id3v2AtStart, FindsNoTagOrAShortOne) {
  for (const Bytes& bytes : {Bytes(), raw("ID3"), raw("TAG.......and more"), cat({raw("ID3"), {4, 0, 0, 0, 0, 0}})}) {
    MemorySource s(bytes);
    auto r = readLeadingId3v2(s);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // A tag claiming more than the file holds is read as far as it goes.
  test::OwnedSource cut(tagOf(4, 0, frame24("TIT2", text(0, "T")), 5000));
  auto r = readLeadingId3v2(cut);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(itemsOf(**r), (std::vector<std::string>{"TrackTitle=T"}));
  // A broken tag is a failure, not "no tag".
  test::OwnedSource bad(tagOf(6, 0, {}));
  auto e = readLeadingId3v2(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "ID3v2: Found an invalid version (v6.0), expected any major revision in: (2, 3, 4)");
}

TEST(Id3v2AtStart, SizeBytesWithTheHighBitSetCountAsRecognitionCountsThem) {
  // Size bytes 00 80 00 0F: recognition takes the low seven bits of each
  // group, 0x0F bytes, and looks for the audio behind them. Reading and
  // writing must see the same tag, or a write would put its new tag in front
  // of an old one that hides the audio from recognition.
  const Bytes audio{0xFF, 0xFB, 0x90, 0x00};
  const Bytes frames = frame24("TIT2", text(0, "T"));  // 12 bytes
  const Bytes file = cat({raw("ID3"), {4, 0, 0}, {0, 0x80, 0, 0x0F}, frames, Bytes(3, 0), audio});

  MemorySource s(file);
  auto read = readLeadingId3v2(s);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(itemsOf(**read), (std::vector<std::string>{"TrackTitle=T"}));
  auto length = leadingId3v2Length(s);
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, 10u + 0x0F);

  const Bytes newTag = cat({raw("ID3"), {4, 0, 0}, synchsafe(3), {0, 0, 0}});
  EXPECT_EQ(replacedTag(file, newTag), cat({newTag, audio}));
}

TEST(Id3v2AtStart, ReplacesPrependsAndRemoves) {
  const Bytes audio{0xFF, 0xFB, 0x90, 0x00};
  const Bytes oldTag = tagOf(3, 0, Bytes(20, 0));
  const Bytes footed = cat({tagOf(4, 0x10, Bytes(20, 0)), raw("3DI"), {4, 0, 0x10}, synchsafe(20)});
  const Bytes newTag = cat({raw("ID3"), {4, 0, 0}, synchsafe(3), {0, 0, 0}});
  struct Case {
    const char* name;
    Bytes file;
    Bytes tag;
    Bytes expected;
  };
  const Case cases[] = {
      {"replace", cat({oldTag, audio}), newTag, cat({newTag, audio})},
      {"replace one with a footer", cat({footed, audio}), newTag, cat({newTag, audio})},
      // A footer flag with no "3DI" behind the body: the bytes there are audio.
      {"footer flag, no footer", cat({tagOf(4, 0x10, Bytes(20, 0)), audio, Bytes(8, 0)}), newTag,
       cat({newTag, audio, Bytes(8, 0)})},
      // "3DI" alone is not a footer: the rest must repeat the header, and all
      // ten bytes must be there (a short one is the start of the audio).
      {"3DI then audio", cat({tagOf(4, 0x10, Bytes(20, 0)), raw("3DI"), audio, Bytes(4, 0)}), newTag,
       cat({newTag, raw("3DI"), audio, Bytes(4, 0)})},
      {"3DI at the end of the file", cat({tagOf(4, 0x10, Bytes(20, 0)), raw("3DI"), {4, 0}}), newTag,
       cat({newTag, raw("3DI"), {4, 0}})},
      {"footer flag in version 2.3", cat({tagOf(3, 0x10, Bytes(20, 0)), raw("3DI"), Bytes(7, 0)}), {},
       cat({raw("3DI"), Bytes(7, 0)})},
      {"prepend", audio, newTag, cat({newTag, audio})},
      {"remove", cat({oldTag, audio}), {}, audio},
      {"nothing to remove", audio, {}, audio},
      {"old tag longer than the file", tagOf(3, 0, Bytes(4, 0), 900), newTag, newTag},
      {"same length", cat({tagOf(4, 0, Bytes(3, 7)), audio}), newTag, cat({newTag, audio})},
  };
  for (const auto& c : cases) EXPECT_EQ(replacedTag(c.file, c.tag), c.expected) << c.name;
}

TEST(Id3v2AtStart, ANewTagThatFitsTheOldRoomKeepsItsSize) {
  const Bytes audio{0xFF, 0xFB, 0x90, 0x00};
  const GenericTag title = test::tagWithTitle(TagFormat::Id3v2, "New");
  const Bytes frames = renderId3v2Frames(title);
  struct Case {
    const char* name;
    Bytes oldTag;
    std::uint64_t expectedSize;  // of the new tag, header included
  };
  const std::uint64_t fresh = 10 + frames.size() + 1024;
  const Case cases[] = {
      {"room to spare", tagOf(3, 0, Bytes(300, 0)), 310},
      {"exactly the frames", tagOf(3, 0, Bytes(frames.size(), 0)), 10 + frames.size()},
      {"too small", tagOf(3, 0, Bytes(frames.size() - 1, 0)), fresh},
      // A huge tag keeps its room only when it really had that much padding.
      {"large room of padding", tagOf(3, 0, Bytes(100000, 0)), 100010},
      // Another tool's large padding stays when the frames shrink a little.
      {"large padding, frames a little smaller",
       tagOf(3, 0, cat({frame23("TIT2", text(0, std::string(200, 'x'))), Bytes(100000, 0)})),
       10 + 11 + 200 + 100000},
      {"large room of frames", tagOf(3, 0, cat({frame23("TIT2", text(0, std::string(99000, 'x'))), Bytes(900, 0)})),
       fresh},
      {"no tag", {}, fresh},
  };
  for (const auto& c : cases) {
    test::PlannedFile file(cat({c.oldTag, audio}));
    ASSERT_TRUE(writeLeadingId3v2(file.plan, title, SaveOptions{})) << c.name;
    const Bytes out = file.bytes();
    ASSERT_EQ(out.size(), c.expectedSize + audio.size()) << c.name;
    EXPECT_EQ(leadingId3v2Length(MemorySource(out)).value(), c.expectedSize) << c.name;
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), out.begin() + 10)) << c.name;
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), out.end() - 4)) << c.name;
    EXPECT_EQ(file.plan.sourceMoved(), c.expectedSize != c.oldTag.size()) << c.name;
  }
}

TEST(Id3v2AtStart, ReadsTheHandMadeFixtureFiles) {
  using Items = std::vector<std::string>;
  struct Case {
    const char* file;
    Items items;
    std::size_t pictures;
  };
  const Case cases[] = {
      {"unsync-v23.id3", {"TrackTitle=\xC3\xBF\xC3\xA9"}, 1},
      {"v22-pic.id3", {"TrackTitle=T22", "TrackArtist=Artist", "TrackNumber=3", "TrackTotal=12"}, 1},
      {"compressed-v24.id3", {"TrackTitle=Compressed title"}, 0},
      {"compressed-v23.id3", {"TrackTitle=Compressed title"}, 0},
      {"tcon-forms.id3", {"Genre=Rock", "Genre=Remix", "Genre=Trance"}, 0},
      {"trck-3-slash.id3", {"TrackTotal=3/"}, 0},
  };
  const Bytes jfif = cat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, raw(std::string_view("JFIF\0", 5))});
  for (const auto& c : cases) {
    auto file = FileSource::open(std::string(TW_SOURCE_DIR) + "/test/fixtures/id3v2/" + c.file, FileSource::Mode::Read);
    ASSERT_TRUE(file) << c.file;
    auto tag = readLeadingId3v2(*file);
    ASSERT_TRUE(tag && *tag) << c.file;
    EXPECT_EQ(itemsOf(**tag), c.items) << c.file;
    ASSERT_EQ((*tag)->pictures.size(), c.pictures) << c.file;
    if (c.pictures) {
      EXPECT_EQ((*tag)->pictures[0].data, jfif) << c.file;
      EXPECT_EQ((*tag)->pictures[0].mimeType, PictureMimeType::fromText("image/jpeg")) << c.file;
    }
  }
}

}  // namespace
}  // namespace tw
