#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/containers/container.h"
#include "metadata/core/byte_view.h"
#include "metadata/metadata.h"
#include "metadata/tags/apev2/apev2.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using F = TagFormat;
using T = AudioFileType;

/// `count` MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each) of
/// silence: a frame header and zeros.
Bytes mpegFrames(std::size_t count = 4) {
  Bytes b(count * 417, 0);
  for (std::size_t i = 0; i < count; ++i) {
    b[i * 417] = 0xFF, b[i * 417 + 1] = 0xFB, b[i * 417 + 2] = 0x90, b[i * 417 + 3] = 0x64;
  }
  return b;
}

/// ADTS frames: AAC LC, 44.1 kHz, mono, no CRC, 64 bytes each.
Bytes adtsFrames(std::size_t count = 4) {
  Bytes b(count * 64, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes header{0xFF, 0xF1, 0x50, 0x40, 0x08, 0x1F, 0xFC};
    std::copy(header.begin(), header.end(), b.begin() + static_cast<std::ptrdiff_t>(i * 64));
  }
  return b;
}

GenericTag tagWithTitle(TagFormat format, std::string title) {
  GenericTag tag(format);
  insertItem(tag, Key::TrackTitle, std::move(title));
  return tag;
}

std::string titleOf(const GenericTag& tag) {
  for (const auto& item : tag.items)
    if (item.key == ItemKey(Key::TrackTitle)) return item.value.text;
  return "";
}

std::vector<TagFormat> formatsOf(const TagSet& set) {
  std::vector<TagFormat> out;
  for (const auto& t : set.tags) out.push_back(t.format);
  return out;
}

/// Saves `tags` (in that order) into `file` and returns the new bytes.
Bytes withTags(Bytes file, std::vector<GenericTag> tags) {
  TagSet set(T::Mpeg);
  set.tags = std::move(tags);
  test::PlannedFile dest(std::move(file));
  auto saved = saveTags(set, dest.plan, SaveOptions{});
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
  return dest.bytes();
}

Result<TagSet> readAll(const ByteSource& s) {
  auto type = detectFileType(s);
  if (!type) return std::unexpected(type.error());
  return readAudioFile(s, *type);
}

/// An MP3 with all three tags, written in an order unlike the set order.
Bytes mp3WithThreeTags(std::size_t frames = 4) {
  return withTags(mpegFrames(frames), {tagWithTitle(F::ApeTag, "from ape"), tagWithTitle(F::Id3v1, "from v1"),
                                       tagWithTitle(F::Id3v2, "from v2")});
}

TEST(MpegContainer, ReadsEveryTagInTypeOrder) {
  test::OwnedSource s(mp3WithThreeTags());
  auto set = readAll(s);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->type, T::Mpeg);
  ASSERT_EQ(formatsOf(*set), (std::vector{F::Id3v2, F::Id3v1, F::ApeTag}));
  EXPECT_EQ(titleOf(set->tags[0]), "from v2");
  EXPECT_EQ(titleOf(set->tags[1]), "from v1");
  EXPECT_EQ(titleOf(set->tags[2]), "from ape");
}

TEST(AacContainer, ReadsId3v2AndId3v1Only) {
  // An APEv2 tag behind ADTS frames is no tag of the file: not read, and left
  // in place by a save.
  Bytes file = withTags(adtsFrames(), {tagWithTitle(F::Id3v2, "front")});
  {
    test::PlannedFile planned(file);
    ASSERT_TRUE(writeApeTag(planned.plan, tagWithTitle(F::ApeTag, "stray"), SaveOptions{}));
    file = planned.bytes();
  }
  file = withTags(std::move(file), {tagWithTitle(F::Id3v1, "back")});

  MemorySource s(file);
  auto set = readAll(s);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->type, T::Aac);
  ASSERT_EQ(formatsOf(*set), (std::vector{F::Id3v2, F::Id3v1}));
  EXPECT_EQ(titleOf(set->tags[0]), "front");
  EXPECT_EQ(titleOf(set->tags[1]), "back");
}

TEST(MpegContainer, WriteChangesOnlyTheTagItWrites) {
  const Bytes original = mp3WithThreeTags();
  MemorySource source(original);
  auto set = readAll(source);
  ASSERT_TRUE(set);
  const std::size_t oldId3v2 = 10 + *ByteView(original).synchsafe32(6);

  GenericTag* v2 = set->find(F::Id3v2);
  ASSERT_NE(v2, nullptr);
  ASSERT_TRUE(insertItem(*v2, Key::TrackTitle, "changed"));
  test::PlannedFile dest(original);
  ASSERT_TRUE(saveTags(*set, dest.plan, SaveOptions{}));

  const Bytes written = dest.bytes();
  const ByteView out(written);
  const std::size_t newId3v2 = 10 + *out.synchsafe32(6);
  // Frames, APEv2 and ID3v1 come back byte for byte behind the new ID3v2 tag.
  EXPECT_EQ(out.from(newId3v2).copy(), ByteView(original).from(oldId3v2).copy());

  MemorySource again(written);
  auto reread = readAll(again);
  ASSERT_TRUE(reread);
  ASSERT_EQ(formatsOf(*reread), (std::vector{F::Id3v2, F::Id3v1, F::ApeTag}));
  EXPECT_EQ(titleOf(reread->tags[0]), "changed");
  EXPECT_EQ(titleOf(reread->tags[1]), "from v1");
  EXPECT_EQ(titleOf(reread->tags[2]), "from ape");
}

TEST(MpegContainer, AWriteStaysReadableWhateverBitsTheOldTagSizeHas) {
  // The old tag's size bytes 00 80 0A 03 are no valid synchsafe number;
  // recognition reads 0x503 bytes of tag and finds the audio behind them,
  // more than its 1024-byte search window further on. The write must replace
  // exactly those bytes, or its output would be unrecognisable.
  Bytes file = {'I', 'D', '3', 4, 0, 0, 0x00, 0x80, 0x0A, 0x03};
  const Bytes title{'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 3, 'T'};
  file.insert(file.end(), title.begin(), title.end());
  file.resize(10 + 0x503, 0);
  const Bytes audio = mpegFrames();
  file.insert(file.end(), audio.begin(), audio.end());

  MemorySource source(file);
  auto set = readAll(source);
  ASSERT_TRUE(set) << set.error().message;
  ASSERT_EQ(formatsOf(*set), std::vector{F::Id3v2});
  EXPECT_EQ(titleOf(set->tags[0]), "T");
  ASSERT_TRUE(insertItem(set->tags[0], Key::TrackTitle, "new"));
  const Bytes out = withTags(file, set->tags);

  const ByteView view(out);
  EXPECT_EQ(view.from(10 + *view.synchsafe32(6)).copy(), audio);
  MemorySource again(out);
  auto reread = readAll(again);
  ASSERT_TRUE(reread) << reread.error().message;
  EXPECT_EQ(titleOf(reread->tags.at(0)), "new");
}

TEST(MpegContainer, ClearingRemovesOnlyTheId3v2Tag) {
  for (T type : {T::Mpeg, T::Aac}) {
    const Bytes frames = type == T::Mpeg ? mpegFrames() : adtsFrames();
    const Bytes tail = withTags(frames, {tagWithTitle(F::Id3v1, "kept")});
    const Bytes original = withTags(tail, {tagWithTitle(F::Id3v2, "gone")});
    MemorySource source(original);
    auto set = readAll(source);
    ASSERT_TRUE(set);
    set->insert(GenericTag(F::Id3v2));
    test::PlannedFile dest(original);
    ASSERT_TRUE(saveTags(*set, dest.plan, SaveOptions{})) << fileTypeName(type);
    EXPECT_EQ(dest.bytes(), tail) << fileTypeName(type);
  }
}

TEST(MpegContainer, WritersRefuseFormatsTheTypeCannotHold) {
  struct Case {
    T type;
    F format;
  };
  for (auto [type, format] : {Case{T::Mpeg, F::VorbisComment}, Case{T::Mpeg, F::IlstAtom}, Case{T::Aac, F::ApeTag},
                              Case{T::Aac, F::InfoChunk}}) {
    test::PlannedFile file(type == T::Mpeg ? mpegFrames() : adtsFrames());
    auto r = containerOps(type)->writeTag(file.plan, type, tagWithTitle(format, "x"), SaveOptions{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Attempted to write a tag to a format that does not support it");
    EXPECT_FALSE(file.plan.changed());
  }
}

TEST(MpegContainer, ReadingTouchesOnlyTheTags) {
  const Bytes file = mp3WithThreeTags(10000);  // about 4 MB of frames
  test::CountingSource s(file);
  auto set = readAll(s);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->tags.size(), 3u);
  EXPECT_LT(s.bytesRead(), 16u * 1024) << "of " << file.size();
}

TEST(MpegContainer, ADamagedSideTagIsPassedOverAndKept) {
  // An APEv2 footer whose size is below the footer's own 32 bytes, behind an
  // ID3v2 tag: the read gives the ID3v2 tag, and a save keeps the footer.
  const std::string_view footer("APETAGEX\xD0\x07\0\0\x08\0\0\0\0\0\0\0\0\0\0\xC0\0\0\0\0\0\0\0\0", 32);
  Bytes file = withTags(mpegFrames(), {tagWithTitle(F::Id3v2, "from v2")});
  file.insert(file.end(), footer.begin(), footer.end());
  MemorySource s(file);
  auto set = readAll(s);
  ASSERT_TRUE(set);
  ASSERT_EQ(formatsOf(*set), (std::vector{F::Id3v2}));
  EXPECT_TRUE(set->isDamaged(F::ApeTag));
  ASSERT_TRUE(insertItem(set->tags[0], Key::TrackTitle, "changed"));
  test::PlannedFile dest(file);
  ASSERT_TRUE(saveTags(*set, dest.plan, SaveOptions{}));
  const Bytes written = dest.bytes();
  EXPECT_EQ(ByteView(written).from(written.size() - 32).copy(), ByteView(file).from(file.size() - 32).copy());

  // The same footer with no primary tag in front: still no failure.
  Bytes bare = mpegFrames();
  bare.insert(bare.end(), footer.begin(), footer.end());
  MemorySource b(bare);
  auto none = readAll(b);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tags.empty());
}

// ---- Real files from lame, ffmpeg and mutagen ----

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The audio frames of a file: what lies between a leading ID3v2 tag and the
/// trailing APEv2 and ID3v1 tags.
Bytes audioOf(const Bytes& file) {
  const ByteView v(file);
  std::size_t start = 0, end = file.size();
  if (v.startsWith(0, "ID3") && v.synchsafe32(6)) start = 10 + *v.synchsafe32(6);
  if (end >= 128 && v.startsWith(end - 128, "TAG")) end -= 128;
  if (end >= 32 && v.startsWith(end - 32, "APETAGEX")) {
    const std::uint32_t size = *v.u32le(end - 32 + 12);
    const std::uint32_t flags = *v.u32le(end - 32 + 20);
    end -= size + ((flags & 0x80000000u) ? 32 : 0);
  }
  EXPECT_LE(start, end);
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(end));
}

/// A tag's items as "key=value" lines, sorted: a save may reorder items (the
/// number pairs of APEv2 go last), but must keep each of them.
std::vector<std::string> itemLines(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const auto& item : tag.items) {
    std::string line = std::to_string(static_cast<int>(item.key.key)) + ":" + item.key.identifier + "=";
    line += item.value.kind == ValueKind::Bytes ? std::string(item.value.bytes.begin(), item.value.bytes.end())
                                                : item.value.text;
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void expectSameTags(const TagSet& a, const TagSet& b, const std::string& name) {
  ASSERT_EQ(formatsOf(a), formatsOf(b)) << name;
  for (std::size_t i = 0; i < a.tags.size(); ++i) {
    const GenericTag& x = a.tags[i];
    const GenericTag& y = b.tags[i];
    EXPECT_EQ(itemLines(x), itemLines(y)) << name << " tag " << i;
    ASSERT_EQ(x.pictures.size(), y.pictures.size()) << name;
    for (std::size_t k = 0; k < x.pictures.size(); ++k) EXPECT_EQ(x.pictures[k].data, y.pictures[k].data);
    EXPECT_EQ(x.keptEntries.size(), y.keptEntries.size()) << name;
  }
}

struct FixtureCase {
  std::string name;
  T type;
  std::vector<std::pair<F, std::string>> titles;  // formats in set order, with their titles
};

const std::vector<FixtureCase>& fixtureCases() {
  static const std::vector<FixtureCase> cases = {
      {"mpeg/no-tags.mp3", T::Mpeg, {}},
      {"mpeg/id3v1-only.mp3", T::Mpeg, {{F::Id3v1, "Tone"}}},
      {"mpeg/id3v23-lame.mp3", T::Mpeg, {{F::Id3v2, "Lame Title"}}},
      {"mpeg/id3v24.mp3", T::Mpeg, {{F::Id3v2, "Tone"}}},
      {"mpeg/id3v23-other-tool.mp3", T::Mpeg, {{F::Id3v2, "Other Tool Title"}}},
      {"mpeg/with-cover.mp3", T::Mpeg, {{F::Id3v2, "With Cover"}}},
      {"mpeg/id3v24-id3v1.mp3", T::Mpeg, {{F::Id3v2, "Tone"}, {F::Id3v1, "Tone"}}},
      {"mpeg/apev2-id3v1.mp3", T::Mpeg, {{F::Id3v1, "Tone"}, {F::ApeTag, "APE Title"}}},
      {"aac/no-tags.aac", T::Aac, {}},
      {"aac/id3v24.aac", T::Aac, {{F::Id3v2, "FF Title"}}},
      {"aac/id3v1.aac", T::Aac, {{F::Id3v1, "Tone"}}},
  };
  return cases;
}

TEST(MpegFixtures, ReadSaveAndClearKeepTheAudioAndTheOtherTags) {
  for (const FixtureCase& c : fixtureCases()) {
    const Bytes original = fixture(c.name);
    ASSERT_FALSE(original.empty()) << c.name;
    MemorySource source(original);
    auto type = detectFileType(source);
    ASSERT_TRUE(type && *type) << c.name;
    EXPECT_EQ(**type, c.type) << c.name;
    auto set = readAudioFile(source, **type);
    ASSERT_TRUE(set) << c.name << ": " << set.error().message;
    ASSERT_EQ(set->tags.size(), c.titles.size()) << c.name;
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(set->tags[i].format, c.titles[i].first) << c.name;
      EXPECT_EQ(titleOf(set->tags[i]), c.titles[i].second) << c.name;
    }

    // Saving what was read changes no tag's content and no audio byte.
    test::PlannedFile saved(original);
    ASSERT_TRUE(saveTags(*set, saved.plan, SaveOptions{})) << c.name;
    const Bytes savedBytes = saved.bytes();
    EXPECT_EQ(audioOf(savedBytes), audioOf(original)) << c.name;
    MemorySource savedSource(savedBytes);
    auto reread = readAll(savedSource);
    ASSERT_TRUE(reread) << c.name;
    expectSameTags(*reread, *set, c.name);

    // Clearing empties the primary ID3v2 tag, which removes it, and writes
    // the other tags back.
    TagSet clearedSet = *set;
    clearedSet.insert(GenericTag(F::Id3v2));
    test::PlannedFile cleared(original);
    ASSERT_TRUE(saveTags(clearedSet, cleared.plan, SaveOptions{})) << c.name;
    const Bytes clearedBytes = cleared.bytes();
    EXPECT_FALSE(ByteView(clearedBytes).startsWith(0, "ID3")) << c.name;
    EXPECT_EQ(audioOf(clearedBytes), audioOf(original)) << c.name;
    MemorySource clearedSource(clearedBytes);
    auto afterClear = readAll(clearedSource);
    ASSERT_TRUE(afterClear) << c.name;
    TagSet expected = *set;
    std::erase_if(expected.tags, [](const GenericTag& t) { return t.format == F::Id3v2; });
    expectSameTags(*afterClear, expected, c.name);
  }
}

}  // namespace
}  // namespace tw
