// The ID3v2 tag at the start of a file: reading only its bytes, replacing it.

#include <gtest/gtest.h>

#include <algorithm>

#include "metadata/tags/id3v2/id3v2.h"
#include "test/cpp/id3v2_test_bytes.h"

namespace tw {
namespace {

using namespace id3v2_test;

// A memory stream that notes the furthest byte any read reached.
class WatchedStream final : public Stream {
 public:
  explicit WatchedStream(Bytes bytes) : inner_(std::move(bytes)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    auto r = inner_.read(out);
    if (r) furthest_ = std::max(furthest_, inner_.position());
    return r;
  }
  Status write(ByteSpan bytes) override { return inner_.write(bytes); }
  Status seek(std::uint64_t position) override { return inner_.seek(position); }
  std::uint64_t position() const override { return inner_.position(); }
  Result<std::uint64_t> length() override { return inner_.length(); }
  Status truncate(std::uint64_t length) override { return inner_.truncate(length); }
  std::uint64_t furthest() const { return furthest_; }

 private:
  MemoryStream inner_;
  std::uint64_t furthest_ = 0;
};

TEST(Id3v2AtStart, ReadsOnlyTheTagsOwnBytes) {
  const Bytes tag = tagOf(3, 0, cat({frame23("TIT2", text(0, "T")), Bytes(100, 0)}));
  WatchedStream file(cat({tag, Bytes(1 << 20, 0xFF)}));
  ASSERT_TRUE(file.seek(5));
  auto r = readLeadingId3v2(file);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->items.size(), 1u);
  EXPECT_EQ(file.furthest(), tag.size());
  EXPECT_EQ(file.position(), 5u);  // left where it was
}

TEST(Id3v2AtStart, FindsNoTagOrAShortOne) {
  for (const Bytes& bytes : {Bytes(), raw("ID3"), raw("TAG.......and more"), cat({raw("ID3"), {4, 0, 0, 0x80, 0, 0, 0}})}) {
    MemoryStream s(bytes);
    auto r = readLeadingId3v2(s);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // A tag claiming more than the file holds is read as far as it goes.
  MemoryStream cut(tagOf(4, 0, frame24("TIT2", text(0, "T")), 5000));
  auto r = readLeadingId3v2(cut);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(itemsOf(**r), (std::vector<std::string>{"TrackTitle=T"}));
  // A broken tag is a failure, not "no tag".
  MemoryStream bad(tagOf(6, 0, {}));
  auto e = readLeadingId3v2(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "ID3v2: Found an invalid version (v6.0), expected any major revision in: (2, 3, 4)");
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
      {"prepend", audio, newTag, cat({newTag, audio})},
      {"remove", cat({oldTag, audio}), {}, audio},
      {"nothing to remove", audio, {}, audio},
      {"old tag longer than the file", tagOf(3, 0, Bytes(4, 0), 900), newTag, newTag},
      {"same length", cat({tagOf(4, 0, Bytes(3, 7)), audio}), newTag, cat({newTag, audio})},
  };
  for (const auto& c : cases) {
    Bytes file = c.file;
    replaceLeadingId3v2(file, c.tag);
    EXPECT_EQ(file, c.expected) << c.name;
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
    auto file = FileStream::open(std::string(TW_SOURCE_DIR) + "/test/fixtures/id3v2/" + c.file, FileStream::Mode::Read);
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
