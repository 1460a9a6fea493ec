/*
 * Checks reading and saving tags on whole MP4 files, some composed in memory and some loaded from
 * fixtures. A save does not produce a file directly: writeTag records its changes in an EditPlan
 * over the source, and render builds the new bytes from that plan. The tests inspect the plan as
 * well as the result, to see that a small change stays in place, that media data is kept as a
 * range of the source, and that a failed save leaves the plan unchanged. The last test repeats
 * this contract over many truncated and damaged files.
 */
#include "metadata/containers/mp4/mp4_container.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "metadata/core/edit_plan.h"
#include "test/cpp/mp4_test_atoms.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

using test::atom;
using test::cat;
using test::text;
using test::u32;
using test::u64;

// A file that cannot be opened gives empty bytes and no error, so a wrong name shows up only in
// what the caller checks.
Bytes fixture(const char* name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/test/fixtures/mp4/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const Bytes kFtyp = atom("ftyp", cat(text("M4A "), u32(0), text("isom")));

Result<TagSet> read(const Bytes& file) { return kMp4Container.readTags(MemorySource(file), AudioFileType::Mp4); }

// Changes the plan alone; the source bytes stay as they are until a caller renders the plan.
Status write(EditPlan& plan, const GenericTag& tag) {
  return kMp4Container.writeTag(plan, AudioFileType::Mp4, tag, SaveOptions{});
}

TEST(Mp4Container, BrokenFilesFailWithTheirTexts) {
  const Bytes moov = atom("moov", atom("mvhd", Bytes(4, 0)));
  const Bytes mdat = atom("mdat", Bytes(16, 0));
  // Each file has one defect. The cut moov declares 20 bytes with 19 left, the size 3 is below the
  // 8 of a header, the 64-bit size 9 is below its own 16, and the udta claims 100 bytes inside a
  // moov of 16.
  const std::pair<Bytes, std::string> cases[] = {
      {cat(kFtyp, mdat), "Mp4: Could not find \"moov\" atom in target file"},
      {cat(atom("ftyp", text("M4A ")), moov), "Mp4: \"ftyp\" atom too short"},
      {cat(atom("ftyp", cat(Bytes{1, 2, 3, 4}, u32(0))), moov), "Mp4: Unable to parse \"ftyp\"'s major brand"},
      {cat(kFtyp, Bytes(moov.begin(), moov.end() - 1)), "Mp4: Unable to read entire container"},
      {cat(kFtyp, u32(3), text("moov")), "MP4 Atom: Found an invalid length (< 8)"},
      {cat(kFtyp, u32(1), text("moov"), u64(9)), "MP4 Atom: Found an invalid length (< 8)"},
      {cat(kFtyp, u32(16), Bytes{'m', 0, 1, 'v'}, Bytes(8, 0)),
       "MP4 Atom: Encountered an atom with invalid characters"},
      {cat(kFtyp, atom("moov", cat(u32(100), text("udta")))), errors::kSizeMismatch},
  };
  for (const auto& [file, message] : cases) {
    auto set = read(file);
    ASSERT_FALSE(set) << message;
    EXPECT_EQ(set.error().message, message);
    MemorySource source(file);
    EditPlan plan(source);
    // Saving must fail with the same text as reading, and before anything is added to the plan.
    auto saved = write(plan, test::tagWithTitle(TagFormat::IlstAtom, "T"));
    ASSERT_FALSE(saved) << message;
    EXPECT_EQ(saved.error().message, message);
    EXPECT_FALSE(plan.changed());
  }
  // A broken item fails the read; a write replaces the list without reading it.
  const Bytes freeform =
      cat(kFtyp, atom("moov", atom("udta", atom("meta", cat(Bytes(4, 0), atom("ilst", atom("----", {})))))));
  EXPECT_EQ(read(freeform).error().message,
            "MP4 Atom: Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms");
}

TEST(Mp4Container, A64BitMoovAndMdatAreReadAndWritten) {
  Bytes body = atom("mvhd", Bytes(4, 0));
  // Both atoms use the long form, whose header takes 16 bytes: moov is 16 + 12 = 28 and mdat is 16
  // + 8 = 24.
  Bytes file = cat(kFtyp, u32(1), text("moov"), u64(16 + body.size()), body, u32(1), text("mdat"), u64(24), u64(7));
  MemorySource source(file);
  EditPlan plan(source);
  ASSERT_TRUE(write(plan, test::tagWithTitle(TagFormat::IlstAtom, "Sixty-four")));
  auto written = plan.render();
  auto set = read(*written);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*firstTextOf(set->tags.at(0), Key::TrackTitle), "Sixty-four");
}

TEST(Mp4Container, AListThatFitsItsRoomIsOneSmallEditInPlace) {
  const Bytes file = fixture("tags-cover.m4a");  // mutagen left 1033 bytes of free space after the list
  MemorySource source(file);
  auto set = read(file);
  ASSERT_TRUE(set);
  GenericTag tag = set->tags.at(0);
  // The 500 characters plus the headers of the new item stay below the free space, so the list can
  // grow without moving what follows.
  tag.items.push_back(TagItem::of(Key::Comment, ItemValue::ofText(std::string(500, 'c'))));
  EditPlan plan(source);
  ASSERT_TRUE(write(plan, tag));
  EXPECT_TRUE(plan.changed());
  // Nothing of the source may shift, since the sample offsets stored in moov would otherwise point
  // at the wrong media data.
  EXPECT_FALSE(plan.sourceMoved());
  EXPECT_EQ(plan.size(), file.size());
  // Counts the pieces that hold new bytes. One such piece between source ranges means one region
  // is rewritten.
  std::size_t newPieces = 0;
  for (const auto& piece : plan.pieces()) newPieces += piece.fromSource() ? 0 : 1;
  EXPECT_EQ(newPieces, 1u);

  // Too large for the room: moov grows, the media data is still a source range.
  tag.items.push_back(TagItem::of(Key::Album, ItemValue::ofText(std::string(2000, 'a'))));
  // A second plan over the same source, independent of the first. The tag now carries 2500
  // characters of added text, more than the 1033 bytes of room.
  EditPlan grown(source);
  ASSERT_TRUE(write(grown, tag));
  EXPECT_TRUE(grown.sourceMoved());
  std::uint64_t kept = 0;
  for (const auto& piece : grown.pieces()) kept += piece.fromSource() ? piece.length : 0;
  EXPECT_GE(kept, 1210u);  // at least mdat
}

TEST(Mp4Container, AnUnsupportedPictureLeavesThePlanUnchanged) {
  const Bytes file = fixture("faststart.m4a");
  MemorySource source(file);
  EditPlan plan(source);
  GenericTag tag = test::tagWithTitle(TagFormat::IlstAtom, "T");
  // The title alone could be written, so the failure is caused by the TIFF picture. It has to be
  // noticed before the first edit, or half a tag would remain in the plan.
  tag.pictures.push_back({3, PictureMimeType{PictureMimeType::Kind::Tiff, {}}, {}, Bytes{'I', 'I', 42, 0}});
  auto saved = write(plan, tag);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Mp4: Attempted to write an unsupported picture format");
  EXPECT_FALSE(plan.changed());
}

// Every cut and seeded mutants of every fixture: a value or a failure, never a
// crash; a write that succeeds gives a file that reads back with its title.
TEST(Mp4Container, CutAndMutatedFixturesAreHandled) {
  const char* names[] = {"moov-after-mdat.m4a", "faststart.m4a", "fragmented.m4a",
                         "no-udta.m4a",         "co64.m4a",      "tags-cover.m4a"};
  const GenericTag tag = test::tagWithTitle(TagFormat::IlstAtom, "Survivor");
  auto check = [&](const Bytes& file, const std::string& what) {
    (void)read(file);
    MemorySource source(file);
    EditPlan plan(source);
    // A failure is acceptable for a damaged file, but only together with an untouched plan. After
    // a success, the rendered file must read without error and show the new title.
    if (!write(plan, tag)) {
      EXPECT_FALSE(plan.changed()) << what;
      return;
    }
    auto written = plan.render();
    ASSERT_TRUE(written) << what;
    auto back = read(*written);
    ASSERT_TRUE(back) << what << ": " << back.error().message;
    ASSERT_FALSE(back->tags.empty()) << what;
    EXPECT_EQ(*firstTextOf(back->tags.at(0), Key::TrackTitle), "Survivor") << what;
  };
  // The fixed seed yields the same mutants in each run, so a failing case can be repeated from the
  // fixture name and mutant number.
  std::mt19937 random(0x6d7034);
  for (const char* name : names) {
    const Bytes file = fixture(name);
    // Without this check a missing fixture would pass unnoticed, because the loop over the cuts
    // would not run at all.
    ASSERT_FALSE(file.empty()) << name;
    // The lengths run from 0 to one byte short of the whole file, so the empty file is covered
    // too.
    for (std::size_t n = 0; n < file.size(); ++n)
      check(Bytes(file.begin(), file.begin() + n), std::string(name) + " cut");
    for (int m = 0; m < 300; ++m) {
      // Starts from the intact fixture each time, so damage does not add up from one mutant to the
      // next.
      Bytes mutant = file;
      // Damage a few bytes where the atom headers are, near the start.
      for (int k = 0; k < 3; ++k)
        mutant[random() % std::min<std::size_t>(mutant.size(), 1200)] = static_cast<std::uint8_t>(random());
      check(mutant, std::string(name) + " mutant " + std::to_string(m));
    }
  }
}

}  // namespace
}  // namespace tw
