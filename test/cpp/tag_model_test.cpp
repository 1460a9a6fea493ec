/*
 * Checks the rules of the tag model: which tag formats a file type can hold, how a TagSet keeps at
 * most one tag per format through insert, and how items are replaced and removed inside a tag. It
 * also covers the difference between damaged side tags, which are only marked, and a damaged
 * primary tag, which is an error. The permission rules are written out as tables, so a change in
 * the model has to be repeated here on purpose. Where a test needs content that the checked
 * functions would refuse, it pushes into the item list directly.
 */
#include "metadata/tag_model.h"

#include <gtest/gtest.h>

#include "test/cpp/tag_builders.h"

#include <set>
#include <utility>
#include <vector>

namespace tw {
namespace {

using F = TagFormat;
using T = AudioFileType;

constexpr std::array kAllTypes{T::Aac,  T::Aiff,  T::Ape, T::Flac,    T::Mpeg,      T::Mp4, T::Mpc,   T::Opus,
                               T::Vorbis, T::Speex, T::Wav, T::WavPack, T::TrueAudio, T::Dsf, T::Dsdiff, T::Asf,
                               T::Matroska};
// Together with kAllTypes this spans the grid of canHold checks. A format missing here would go
// unchecked for each type.
constexpr std::array kAllFormats{F::Id3v2,    F::Id3v1,     F::ApeTag,         F::VorbisComment, F::IlstAtom,
                                 F::InfoChunk, F::AiffTextChunks, F::DiinChunk, F::AsfAttributes, F::Matroska};

using test::tagWithTitle;

// Keeps order and duplicates, so comparing the result checks the position of the tags as well as
// their presence.
std::vector<TagFormat> formatsOf(const TagSet& set) {
  std::vector<TagFormat> out;
  for (const auto& t : set.tags) out.push_back(t.format);
  return out;
}

// These names also end up in error messages, such as the "not supported yet" text of a failed
// read, so they are part of the visible output.
TEST(TagModel, NamesEveryFileTypeAsPrinted) {
  const std::vector<std::pair<T, std::string_view>> names = {
      {T::Aac, "Aac"},       {T::Aiff, "Aiff"},   {T::Ape, "Ape"}, {T::Flac, "Flac"},
      {T::Mpeg, "Mpeg"},     {T::Mp4, "Mp4"},     {T::Mpc, "Mpc"}, {T::Opus, "Opus"},
      {T::Vorbis, "Vorbis"}, {T::Speex, "Speex"}, {T::Wav, "Wav"}, {T::WavPack, "WavPack"},
      {T::TrueAudio, "TrueAudio"}, {T::Dsf, "Dsf"}, {T::Dsdiff, "Dsdiff"}, {T::Asf, "Asf"},
      {T::Matroska, "Matroska"},
  };
  for (auto [type, name] : names) EXPECT_EQ(fileTypeName(type), name);
}

TEST(TagModel, PrimaryFormatAndHoldableFormatsPerType) {
  // `holds` is the complete set for the type: a format left out of it is expected to be refused.
  struct Row {
    T type;
    F primary;
    std::set<F> holds;
  };
  const std::vector<Row> rows = {
      {T::Aac, F::Id3v2, {F::Id3v2, F::Id3v1}},
      {T::Aiff, F::Id3v2, {F::Id3v2, F::AiffTextChunks}},
      {T::Ape, F::ApeTag, {F::ApeTag, F::Id3v1, F::Id3v2}},
      {T::Flac, F::VorbisComment, {F::VorbisComment, F::Id3v2}},
      {T::Mpeg, F::Id3v2, {F::Id3v2, F::Id3v1, F::ApeTag}},
      {T::Mp4, F::IlstAtom, {F::IlstAtom}},
      {T::Mpc, F::ApeTag, {F::ApeTag, F::Id3v1, F::Id3v2}},
      {T::Opus, F::VorbisComment, {F::VorbisComment}},
      {T::Vorbis, F::VorbisComment, {F::VorbisComment}},
      {T::Speex, F::VorbisComment, {F::VorbisComment}},
      {T::Wav, F::Id3v2, {F::Id3v2, F::InfoChunk}},
      {T::WavPack, F::ApeTag, {F::ApeTag, F::Id3v1}},
      {T::TrueAudio, F::Id3v2, {F::Id3v2, F::Id3v1, F::ApeTag}},
      {T::Dsf, F::Id3v2, {F::Id3v2}},
      {T::Dsdiff, F::Id3v2, {F::Id3v2, F::DiinChunk}},
      {T::Asf, F::AsfAttributes, {F::AsfAttributes}},
      {T::Matroska, F::Matroska, {F::Matroska}},
  };
  // Stops when a type was added to the list without a row, or the reverse, before the loop checks
  // an incomplete table.
  ASSERT_EQ(rows.size(), kAllTypes.size());
  for (const Row& r : rows) {
    EXPECT_EQ(primaryTagFormat(r.type), r.primary) << fileTypeName(r.type);
    // Checks both directions, 17 types by 10 formats, so a permission granted by mistake fails as
    // surely as a missing one.
    for (F f : kAllFormats)
      EXPECT_EQ(canHold(r.type, f), r.holds.contains(f)) << fileTypeName(r.type) << " format " << static_cast<int>(f);
  }
}

TEST(TagSet, InsertAppendsReplacesAndRefuses) {
  TagSet mpeg(T::Mpeg);
  mpeg.insert(tagWithTitle(F::Id3v2, "v2"));
  mpeg.insert(tagWithTitle(F::Id3v1, "v1"));
  mpeg.insert(tagWithTitle(F::ApeTag, "ape"));
  EXPECT_EQ(formatsOf(mpeg), (std::vector{F::Id3v2, F::Id3v1, F::ApeTag}));

  // A format the type cannot hold changes nothing.
  mpeg.insert(tagWithTitle(F::VorbisComment, "no"));
  EXPECT_EQ(formatsOf(mpeg), (std::vector{F::Id3v2, F::Id3v1, F::ApeTag}));

  // Re-inserting takes the old tag out wherever it stood and appends the new.
  mpeg.insert(tagWithTitle(F::Id3v2, "new"));
  EXPECT_EQ(formatsOf(mpeg), (std::vector{F::Id3v1, F::ApeTag, F::Id3v2}));
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(mpeg.find(F::Id3v2), nullptr);
  EXPECT_EQ(mpeg.find(F::Id3v2)->items.at(0).value.text, "new");
  EXPECT_EQ(mpeg.find(F::VorbisComment), nullptr);

  // Each format here is held by some other type, so the refusal depends on the pairing: WavPack
  // takes ID3v1 but not ID3v2.
  const std::vector<std::pair<T, F>> refused = {
      {T::Aac, F::ApeTag}, {T::Flac, F::Id3v1},    {T::Mp4, F::Id3v2},
      {T::Opus, F::Id3v2}, {T::WavPack, F::Id3v2}, {T::Wav, F::AiffTextChunks}, {T::Dsf, F::DiinChunk},
  };
  for (auto [type, format] : refused) {
    TagSet set(type);
    // With the primary tag in place first, a refused insert has to leave a set that is not empty
    // unchanged.
    set.insert(tagWithTitle(primaryTagFormat(type), "p"));
    set.insert(tagWithTitle(format, "x"));
    EXPECT_EQ(formatsOf(set), std::vector{primaryTagFormat(type)}) << fileTypeName(type);
  }
}

TEST(TagSet, AddPassesOverDamagedSideTagsAndFailsOnThePrimary) {
  TagSet set(T::Mpeg);
  // An error is one of three outcomes of reading a tag. The others are an empty optional, for a
  // tag that is not there, and a tag.
  const Result<std::optional<GenericTag>> broken = fail("APE tag has an invalid size (> file size)");
  ASSERT_TRUE(set.add(F::ApeTag, broken));
  ASSERT_TRUE(set.add(F::Id3v1, std::optional<GenericTag>()));
  // Built as ID3v1 but added as ID3v2, so that the format check below can tell which of the two
  // wins.
  ASSERT_TRUE(set.add(F::Id3v2, std::optional<GenericTag>(tagWithTitle(F::Id3v1, "T"))));
  // The tag takes the format it was read as; a damaged one is marked, not held.
  ASSERT_EQ(set.tags.size(), 1u);
  EXPECT_EQ(set.tags[0].format, F::Id3v2);
  EXPECT_TRUE(set.isDamaged(F::ApeTag));
  EXPECT_FALSE(set.isDamaged(F::Id3v1));
  // ID3v2 is the primary format of MPEG, so the error is passed on with its text, even though the
  // set already holds a good ID3v2 tag.
  auto primary = set.add(F::Id3v2, fail("ID3v2: Frame isn't long enough to extract the necessary information"));
  ASSERT_FALSE(primary);
  EXPECT_EQ(primary.error().message, "ID3v2: Frame isn't long enough to extract the necessary information");
}

TEST(InsertItem, RefusesKeysTheFormatHasNoIdentifierFor) {
  // `taken` is the expected return value of insertItem; a refused key must also leave the items as
  // they were.
  struct Row {
    F format;
    Key key;
    bool taken;
  };
  const std::vector<Row> rows = {
      // ID3v1 takes exactly its fields.
      {F::Id3v1, Key::TrackTitle, true},
      {F::Id3v1, Key::TrackArtist, true},
      {F::Id3v1, Key::Album, true},
      {F::Id3v1, Key::Year, true},
      {F::Id3v1, Key::TrackNumber, true},
      {F::Id3v1, Key::Genre, true},
      {F::Id3v1, Key::Comment, true},
      {F::Id3v1, Key::TrackArtists, false},
      {F::Id3v1, Key::AlbumArtist, false},
      {F::Id3v1, Key::RecordingDate, false},
      {F::Id3v1, Key::TrackTotal, false},
      {F::Id3v1, Key::DiscNumber, false},
      {F::Id3v1, Key::DiscTotal, false},
      // The year reaches ID3v2 only as the recording date, APEv2 only as Year.
      {F::Id3v2, Key::Year, false},
      {F::Id3v2, Key::RecordingDate, true},
      {F::ApeTag, Key::RecordingDate, false},
      {F::ApeTag, Key::Year, true},
      {F::VorbisComment, Key::Year, true},
      {F::VorbisComment, Key::RecordingDate, true},
      {F::InfoChunk, Key::AlbumArtist, false},
      {F::InfoChunk, Key::TrackTotal, true},
      {F::IlstAtom, Key::Year, false},
      {F::IlstAtom, Key::DiscTotal, true},
  };
  for (const Row& r : rows) {
    GenericTag tag(r.format);
    // An unrelated item that has to survive both outcomes. It is pushed directly because
    // insertItem does not take keys made with ItemKey::other.
    TagItem kept;
    kept.key = ItemKey::other("KEPT");
    kept.value = ItemValue::ofText("kept");
    tag.items.push_back(kept);
    // The same text goes to each key, so the key alone decides. Even the ID3v1 track number takes
    // "2024", although that format stores it in a single byte: the range is not checked at this
    // point.
    const bool taken = insertItem(tag, r.key, "2024");
    EXPECT_EQ(taken, r.taken) << "format " << static_cast<int>(r.format) << " key " << static_cast<int>(r.key);
    EXPECT_EQ(tag.items.size(), r.taken ? 2u : 1u);
    EXPECT_EQ(tag.items.at(0).value.text, "kept");
  }
}

TEST(InsertItem, ReplacesEveryItemOfTheKeyAndAppends) {
  GenericTag tag(F::Id3v2);
  // Fills in a language and a description, which insertItem has no parameters for, so the test can
  // see whether old values carry over.
  auto add = [&](ItemKey key, std::string text, std::string description) {
    TagItem item;
    item.key = std::move(key);
    item.value = ItemValue::ofText(std::move(text));
    item.language = {'e', 'n', 'g'};
    item.description = std::move(description);
    tag.items.push_back(std::move(item));
  };
  add(Key::Comment, "first", "d1");
  add(Key::TrackTitle, "title", "");
  add(Key::Comment, "second", "d2");
  add(ItemKey::other("TXXX"), "other", "");

  // Both comments go although their descriptions differ, and one new item is appended: 4 - 2 + 1 =
  // 3. The items left keep their order.
  ASSERT_TRUE(insertItem(tag, Key::Comment, "new"));
  ASSERT_EQ(tag.items.size(), 3u);
  EXPECT_EQ(tag.items[0].value.text, "title");
  EXPECT_EQ(tag.items[1].value.text, "other");
  const TagItem& added = tag.items[2];
  EXPECT_EQ(added.key, ItemKey(Key::Comment));
  EXPECT_EQ(added.value, ItemValue::ofText("new"));
  // XXX instead of the old eng: the new item starts from defaults and inherits nothing from those
  // it replaces.
  EXPECT_EQ(added.language, (std::array<char, 3>{'X', 'X', 'X'}));
  EXPECT_EQ(added.description, "");

  // The other key never takes a new item; removal matches its identifier.
  EXPECT_FALSE(insertItem(tag, ItemKey::other("TXXX"), "x"));
  // One letter off from the stored identifier, so nothing is removed. The next call has the exact
  // one and leaves the title and the new comment.
  removeKey(tag, ItemKey::other("TXXY"));
  EXPECT_EQ(tag.items.size(), 3u);
  removeKey(tag, ItemKey::other("TXXX"));
  EXPECT_EQ(tag.items.size(), 2u);
}

TEST(PictureMimeType, CanonicalTextsRoundTrip) {
  using K = PictureMimeType::Kind;
  const std::vector<std::pair<std::string_view, K>> known = {
      {"image/png", K::Png}, {"image/jpeg", K::Jpeg}, {"image/tiff", K::Tiff},
      {"image/bmp", K::Bmp}, {"image/gif", K::Gif},
  };
  // Goes from text to kind and back, so the two mappings have to agree for the five known kinds.
  for (auto [text, kind] : known) {
    auto m = PictureMimeType::fromText(text);
    EXPECT_EQ(m.kind, kind) << text;
    EXPECT_EQ(m.text(), text);
  }
  // fromText compares exactly: IMAGE/PNG becomes Other and keeps its spelling. Matching without
  // regard to case belongs to choosePictureMimeType, which turns IMAGE/Png into Png.
  for (std::string_view text : {"image/webp", "IMAGE/PNG", ""}) {
    auto m = PictureMimeType::fromText(text);
    EXPECT_EQ(m.kind, K::Other) << text;
    EXPECT_EQ(m.text(), text);
  }
}

}  // namespace
}  // namespace tw
