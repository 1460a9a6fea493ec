// Monkey's Audio, Musepack and WavPack: the tag sets they read, what each
// save records in the plan, and the ID3v2 rules that set them apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/containers/container.h"
#include "metadata/metadata.h"
#include "metadata/tags/apev2/apev2.h"
#include "metadata/tags/id3v1/id3v1.h"
#include "test/cpp/tag_builders.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using F = TagFormat;
using T = AudioFileType;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// The first bytes of each stream, then stand-in audio.
Bytes stream(T type, std::size_t audio = 4000) {
  std::string_view magic = type == T::Ape ? "MAC " : type == T::Mpc ? "MPCK" : "wvpk";
  Bytes b(audio, 0x5A);
  std::copy(magic.begin(), magic.end(), b.begin());
  return b;
}

/// An ID3v2.4 tag with one title frame.
Bytes id3v2Tag() {
  Bytes frame = concat({bytesOf("TIT2"), {0, 0, 0, 4, 0, 0, 3}, bytesOf("v2!")});
  Bytes header{'I', 'D', '3', 4, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frame.size())};
  return concat({header, frame});
}

/// Saves one tag into `file` with the container's writer.
struct Written {
  Status status;
  Bytes bytes;
  bool changed;
  bool moved;
};
Written save(T type, const Bytes& file, const GenericTag& tag) {
  test::PlannedFile planned(file);
  Written w{containerOps(type)->writeTag(planned.plan, type, tag, SaveOptions{}), {}, false, false};
  w.bytes = planned.bytes();
  w.changed = planned.plan.changed();
  w.moved = planned.plan.sourceMoved();
  return w;
}

Bytes withTag(T type, const Bytes& file, const GenericTag& tag) {
  auto w = save(type, file, tag);
  EXPECT_TRUE(w.status) << (w.status ? "" : w.status.error().message);
  return w.bytes;
}

std::vector<TagFormat> formatsOf(const TagSet& set) {
  std::vector<TagFormat> out;
  for (const auto& t : set.tags) out.push_back(t.format);
  return out;
}

Result<TagSet> readAll(const Bytes& file) {
  MemorySource s(file);
  auto type = detectFileType(s);
  if (!type) return std::unexpected(type.error());
  if (!*type) return fail("no type");
  return readAudioFile(s, *type);
}

GenericTag title(F format, std::string text) { return test::tagWithTitle(format, std::move(text)); }

TEST(ApeFamily, ReadsTheTagsOfEachTypeInItsOrder) {
  struct Case {
    T type;
    std::vector<TagFormat> formats;
  };
  // WavPack has no ID3v2 tag: one in front is not part of the file's tags.
  const std::vector<Case> cases{{T::Ape, {F::Id3v1, F::Id3v2, F::ApeTag}},
                                {T::Mpc, {F::Id3v2, F::Id3v1, F::ApeTag}},
                                {T::WavPack, {F::Id3v1, F::ApeTag}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fileTypeName(c.type));
    Bytes file = withTag(c.type, stream(c.type), title(F::ApeTag, "ape"));
    file = withTag(c.type, file, title(F::Id3v1, "v1"));
    auto set = readAll(c.type == T::WavPack ? file : concat({id3v2Tag(), file}));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(set->type, c.type);
    EXPECT_EQ(formatsOf(*set), c.formats);
  }
  // A Musepack stream of version 7 begins "MP+".
  Bytes sv7 = stream(T::Mpc);
  sv7[2] = '+', sv7[3] = 0x07;
  auto set = readAll(withTag(T::Mpc, sv7, title(F::ApeTag, "sv7")));
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(set->type, T::Mpc);
  EXPECT_EQ(set->find(F::ApeTag)->items[0].value.text, "sv7");
}

TEST(ApeFamily, TheTagAtTheEndChangesWithoutMovingAByteOfTheFile) {
  for (T type : {T::Ape, T::Mpc, T::WavPack}) {
    SCOPED_TRACE(fileTypeName(type));
    const Bytes audio = stream(type);
    const Bytes id3v1 = withTag(type, Bytes{}, title(F::Id3v1, "v1"));
    const Bytes file = concat({withTag(type, audio, title(F::ApeTag, "old title")), id3v1});

    // Longer, shorter and the same size: the audio stays where it is, and so
    // does every byte the plan keeps from the file.
    for (const char* text : {"a much longer title than before", "short", "new title"}) {
      SCOPED_TRACE(text);
      auto w = save(type, file, title(F::ApeTag, text));
      ASSERT_TRUE(w.status);
      EXPECT_TRUE(w.changed);
      EXPECT_FALSE(w.moved);
      EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 4000), audio);
      EXPECT_EQ(Bytes(w.bytes.end() - 128, w.bytes.end()), id3v1);
      auto set = readAll(w.bytes);
      ASSERT_TRUE(set);
      EXPECT_EQ(set->find(F::ApeTag)->items[0].value.text, text);
    }
    // The tag written back as it was records nothing.
    auto set = readAll(file);
    ASSERT_TRUE(set);
    auto same = save(type, file, *set->find(F::ApeTag));
    ASSERT_TRUE(same.status);
    EXPECT_FALSE(same.changed);
    // Removing it moves only the ID3v1 tag, recorded anew.
    auto removed = save(type, file, GenericTag(F::ApeTag));
    ASSERT_TRUE(removed.status);
    EXPECT_FALSE(removed.moved);
    EXPECT_EQ(removed.bytes, concat({audio, id3v1}));
  }
}

TEST(ApeFamily, Id3v2IsRemovedFromApeRefusedByMpcWithContentAndUnknownToWavPack) {
  const GenericTag full = title(F::Id3v2, "v2");
  const GenericTag empty(F::Id3v2);
  {
    // Whatever the tag holds, saving it removes the ID3v2 tag of an APE file.
    const Bytes audio = stream(T::Ape);
    for (const GenericTag* tag : {&full, &empty}) {
      auto w = save(T::Ape, concat({id3v2Tag(), audio}), *tag);
      ASSERT_TRUE(w.status);
      EXPECT_EQ(w.bytes, audio);
      EXPECT_TRUE(w.moved);
      EXPECT_EQ(withTag(T::Ape, audio, *tag), audio);
    }
  }
  {
    const Bytes audio = stream(T::Mpc);
    const Bytes file = concat({id3v2Tag(), audio});
    auto refused = save(T::Mpc, file, full);
    ASSERT_FALSE(refused.status);
    EXPECT_EQ(refused.status.error().message, errors::kUnsupportedTag);
    EXPECT_FALSE(refused.changed);
    EXPECT_EQ(withTag(T::Mpc, file, empty), audio);
  }
  {
    const Bytes file = concat({id3v2Tag(), stream(T::WavPack)});
    for (const GenericTag* tag : {&full, &empty}) {
      auto w = save(T::WavPack, file, *tag);
      ASSERT_FALSE(w.status);
      EXPECT_EQ(w.status.error().message, errors::kUnsupportedTag);
      EXPECT_FALSE(w.changed);
    }
  }
}

TEST(ApeFamily, AMusepackFileWithAnId3v2TagFailsEverySaveBeforeRecordingAnything) {
  const Bytes file = concat({id3v2Tag(), stream(T::Mpc)});
  auto set = readAll(file);
  ASSERT_TRUE(set) << set.error().message;
  // A clear too: it empties the APEv2 tag, but the ID3v2 tag still has content.
  set->insert(GenericTag(F::ApeTag));
  test::PlannedFile planned(file);
  auto saved = saveTags(*set, planned.plan, SaveOptions{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, errors::kUnsupportedTag);
  EXPECT_FALSE(planned.plan.changed());
}

TEST(ApeFamily, ReadingTouchesOnlyTheTags) {
  Bytes file = withTag(T::WavPack, stream(T::WavPack, 200000), title(F::ApeTag, "t"));
  file = withTag(T::WavPack, file, title(F::Id3v1, "v1"));
  test::CountingSource s(file);
  auto set = readAudioFile(s, T::WavPack);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->tags.size(), 2u);
  EXPECT_LT(s.bytesRead(), 1000u);
}

}  // namespace
}  // namespace tw
