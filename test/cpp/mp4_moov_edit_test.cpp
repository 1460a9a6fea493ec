/*
 * Runs the moov edit and the offset fixes on small atom trees built in memory and compares the
 * resulting bytes or child sizes. The edit tests pass a moov, its file position, a new list and a
 * padding size to `replaceIlst`, then check the returned moov, its `delta` and, in places,
 * `changeAt`. Several of them parse the result again with `locateIlst`, which shows that the
 * parent sizes still agree. The offset tests cover the step a nonzero `delta` calls for: absolute
 * file offsets at or behind the change must move by the same amount.
 */
#include "metadata/containers/mp4/mp4_moov_edit.h"

#include <gtest/gtest.h>

#include "metadata/containers/mp4/mp4_layout.h"
#include "metadata/containers/mp4/mp4_offsets.h"
#include "metadata/core/mp4_atoms.h"
#include "test/cpp/mp4_test_atoms.h"

namespace tw::mp4 {
namespace {

using test::atom;
using test::cat;
using test::text;
using test::textItem;
using test::u32;
using test::u64;

// Nonzero, so that a position counted from the start of moov cannot pass for a file position when
// `changeAt` is checked.
constexpr std::uint64_t kMoovAt = 1000;  // where the test's moov stands in its file
// 8 header bytes and 25 of body make the 33 that the expected layouts below give for hdlr.
const Bytes kHdlr = atom("hdlr", Bytes(25, 0));

// The list is 32 bytes longer than its title: 8 each for the ilst, item and data headers, and 8
// for the data atom's type and the zero word behind it.
Bytes ilstOf(std::size_t titleLength) { return atom("ilst", textItem("\xA9nam", std::string(titleLength, 't'))); }

// meta's children start behind 4 bytes of version and flags, unlike those of moov and udta, which
// follow the header directly.
Bytes moovWith(const Bytes& metaChildren) {
  return atom("moov",
              cat(atom("mvhd", Bytes(4, 0)), atom("udta", atom("meta", cat(Bytes(4, 0), kHdlr, metaChildren)))));
}

// The names and sizes of meta's children after an edit.
std::vector<std::pair<std::string, std::uint64_t>> metaLayout(const Bytes& moov) {
  auto where = locateIlst(ByteView(moov));
  EXPECT_TRUE(where) << where.error().message;
  // The size in moov's own header must match the buffer, so an edit that resizes a child without
  // patching moov fails here.
  EXPECT_EQ(where->moov.size, moov.size());
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const AtomHeader& a : where->metaChildren) out.emplace_back(std::string(a.name.begin(), a.name.end()), a.size);
  return out;
}

TEST(Mp4MoovEdit, FreeAtomRulesAroundTheOldList) {
  using Layout = std::vector<std::pair<std::string, std::uint64_t>>;
  const std::uint64_t old = ilstOf(40).size();  // 72 bytes
  struct Case {
    const char* what;
    Bytes around;  // meta's children after hdlr; "L" marks the list
    std::size_t newTitle;
    // Expected change of moov's whole length; negative when it shrinks.
    std::int64_t delta;
    Layout layout;
  };
  // `n` is the whole atom with its 8-byte header, as the sizes in the layouts are.
  auto free = [](std::uint32_t n) { return freeAtom(n); };
  const Bytes L = ilstOf(40);
  // A gap of 1 to 7 bytes cannot hold a free atom's header. Title 36 leaves 4 bytes, so 1024 are
  // added and moov grows by 1020. With free atoms of 20 and 30 around the 72-byte list there are
  // 122 bytes: title 60 needs 92 and leaves 30, while title 100 needs 132, so the list takes the
  // front 92 bytes, grows moov by 40 and leaves the last free atom alone. Going from title 70000
  // to 10 would leave 69990 bytes, above the 65536 limit.
  const Case cases[] = {
      {"1 to 7 shorter: 1024 bytes of padding follow",
       L,
       36,
       1024 - 4,
       {{"hdlr", 33}, {"ilst", old - 4}, {"free", 1024}}},
      {"8 shorter: an 8-byte free atom", L, 32, 0, {{"hdlr", 33}, {"ilst", old - 8}, {"free", 8}}},
      {"9 or more shorter: in place", L, 20, 0, {{"hdlr", 33}, {"ilst", old - 20}, {"free", 20}}},
      {"longer: the list grows", L, 50, 10, {{"hdlr", 33}, {"ilst", old + 10}}},
      {"grows into the free atoms around it",
       cat(free(20), L, free(30)),
       60,
       0,
       {{"hdlr", 33}, {"ilst", old + 20}, {"free", 30}}},
      {"outgrows them: replaces the list and the free atom before it",
       cat(free(20), L, free(30)),
       100,
       40,
       {{"hdlr", 33}, {"ilst", old + 60}, {"free", 30}}},
      // Another tool's large free atom stays when the list shrinks a little.
      {"a large free atom grows by the few bytes the list loses",
       cat(L, free(70000)),
       10,
       0,
       {{"hdlr", 33}, {"ilst", old - 30}, {"free", 70030}}},
      // More than 64 KiB of padding beyond the old would be left: the list shrinks.
      {"too much padding would be left: the list shrinks",
       ilstOf(70000),
       10,
       static_cast<std::int64_t>(ilstOf(10).size()) - static_cast<std::int64_t>(ilstOf(70000).size()),
       {{"hdlr", 33}, {"ilst", old - 30}}},
  };
  for (const Case& c : cases) {
    Bytes moov = moovWith(c.around);
    auto edit = replaceIlst(ByteView(moov), kMoovAt, ilstOf(c.newTitle), 1024);
    ASSERT_TRUE(edit) << c.what << ": " << edit.error().message;
    EXPECT_EQ(edit->delta, c.delta) << c.what;
    // Signed arithmetic, since `delta` may be negative.
    EXPECT_EQ(static_cast<std::int64_t>(edit->moov.size()), static_cast<std::int64_t>(moov.size()) + c.delta) << c.what;
    EXPECT_EQ(metaLayout(edit->moov), c.layout) << c.what;
  }
}

TEST(Mp4MoovEdit, ClearingLeavesFreeSpaceWhereTheListWas) {
  Bytes moov = moovWith(ilstOf(40));
  auto edit = replaceIlst(ByteView(moov), kMoovAt, {}, 1024);
  ASSERT_TRUE(edit);
  // The 72 bytes of the list become one free atom of 72, so nothing behind moov has to move.
  EXPECT_EQ(edit->delta, 0);
  EXPECT_EQ(metaLayout(edit->moov),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"hdlr", 33}, {"free", ilstOf(40).size()}}));
  // Nothing to clear: no change at all.
  Bytes bare = atom("moov", atom("mvhd", Bytes(4, 0)));
  edit = replaceIlst(ByteView(bare), kMoovAt, {}, 1024);
  EXPECT_EQ(edit->moov, bare);
  EXPECT_EQ(edit->delta, 0);
}

TEST(Mp4MoovEdit, CreatesMetaAndUdtaWhereMissing) {
  const Bytes ilst = ilstOf(4);
  // Spelled out byte by byte because the edit has to produce this handler itself; 4 + 4 + 8 + 8 +
  // 9 gives the 33 in its size field.
  const Bytes hdlr = cat(u32(33), text("hdlr"), Bytes(8, 0), text("mdirappl"), Bytes(9, 0));
  const Bytes meta = atom("meta", cat(Bytes(4, 0), hdlr, ilst));
  const Bytes mvhd = atom("mvhd", Bytes(4, 0));
  const Bytes other = atom("\xA9xyz", Bytes(3, 1));

  auto noUdta = replaceIlst(ByteView(atom("moov", mvhd)), kMoovAt, ilst, 1024);
  ASSERT_TRUE(noUdta);
  EXPECT_EQ(noUdta->moov, atom("moov", cat(mvhd, atom("udta", meta))));
  // The new udta goes behind mvhd, the last child: 1000 + 8 + 12 = 1020 in the file.
  EXPECT_EQ(noUdta->changeAt, kMoovAt + 8 + mvhd.size());

  auto noMeta = replaceIlst(ByteView(atom("moov", cat(mvhd, atom("udta", other)))), kMoovAt, ilst, 1024);
  ASSERT_TRUE(noMeta);
  EXPECT_EQ(noMeta->moov, atom("moov", cat(mvhd, atom("udta", cat(other, meta)))));
  // udta's header is already there, so moov grows by meta alone: 8 + 4 + 33 + 36 = 81 bytes.
  EXPECT_EQ(noMeta->delta, static_cast<std::int64_t>(meta.size()));

  // A last child sized "to the end of moov" gets its real size, or it would take in the new udta.
  Bytes openEnded = atom("moov", cat(mvhd, u32(0), text("free"), Bytes(4, 0)));
  auto grown = replaceIlst(ByteView(openEnded), kMoovAt, ilst, 1024);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->moov, atom("moov", cat(mvhd, atom("free", Bytes(4, 0)), atom("udta", meta))));
}

TEST(Mp4MoovEdit, ANewChildGoesBeforeStrayBytesOfAParentWithoutChildren) {
  // 1 to 7 bytes no walk reads as an atom: the new child goes in front of
  // them, where the walk starts, and they stay behind it.
  const Bytes ilst = ilstOf(4);
  const Bytes hdlr = cat(u32(33), text("hdlr"), Bytes(8, 0), text("mdirappl"), Bytes(9, 0));
  const Bytes meta = atom("meta", cat(Bytes(4, 0), hdlr, ilst));
  // Stops at 7, because 8 bytes would be enough for an atom header.
  for (std::size_t stray = 1; stray < 8; ++stray) {
    const Bytes junk(stray, 0);
    // One case for each parent that can lack children: moov, udta and meta. In the last, meta
    // already exists, so the list is added without a hdlr.
    const std::pair<Bytes, Bytes> cases[] = {
        {atom("moov", junk), atom("moov", cat(atom("udta", meta), junk))},
        {atom("moov", atom("udta", junk)), atom("moov", atom("udta", cat(meta, junk)))},
        {atom("moov", atom("udta", atom("meta", cat(Bytes(4, 0), junk)))),
         atom("moov", atom("udta", atom("meta", cat(Bytes(4, 0), ilst, junk))))},
    };
    for (const auto& [before, after] : cases) {
      auto edit = replaceIlst(ByteView(before), kMoovAt, ilst, 1024);
      ASSERT_TRUE(edit) << edit.error().message;
      EXPECT_EQ(edit->moov, after) << stray << " stray bytes";
      auto where = locateIlst(ByteView(edit->moov));
      ASSERT_TRUE(where);
      EXPECT_TRUE(where->ilst) << stray << " stray bytes";
    }
  }
}

TEST(Mp4MoovEdit, A64BitMoovSizeIsPatchedInItsOwnForm) {
  Bytes body = cat(atom("mvhd", Bytes(4, 0)), atom("udta", atom("meta", cat(Bytes(4, 0), kHdlr, ilstOf(1)))));
  // A 32-bit size of 1 says that the real size follows the name as 64 bits, which makes the header
  // 16 bytes long.
  Bytes moov = cat(u32(1), text("moov"), u64(16 + body.size()), body);
  auto edit = replaceIlst(ByteView(moov), kMoovAt, ilstOf(101), 1024);
  ASSERT_TRUE(edit) << edit.error().message;
  // The title grows from 1 to 101 with no free atom to absorb it, so the size at byte 8 rises by
  // 100 while the marker in front stays 1.
  EXPECT_EQ(ByteView(edit->moov).u64be(8), moov.size() + 100);
  EXPECT_EQ(ByteView(edit->moov).u32be(0), 1u);
}

// A moov with one track whose chunk table is `table`.
Bytes moovWithTable(const Bytes& table) {
  return atom("moov", atom("trak", atom("mdia", atom("minf", atom("stbl", cat(atom("stsd", {}), table))))));
}

TEST(Mp4Offsets, ChunkOffsetsAtOrAfterTheChangeMove) {
  Bytes stco = atom("stco", cat(u32(0), u32(3), u32(99), u32(100), u32(5000)));
  Bytes moov = moovWithTable(stco);
  // The table is changed in place. The limit is inclusive: 99 stays, 100 becomes 124 and 5000
  // becomes 5024.
  ASSERT_TRUE(shiftChunkOffsets(moov, 100, 24));
  EXPECT_EQ(moov, moovWithTable(atom("stco", cat(u32(0), u32(3), u32(99), u32(124), u32(5024)))));

  // The first offset needs more than 32 bits and moves back by 8; 10 lies before the change and
  // stays.
  Bytes co64 = moovWithTable(atom("co64", cat(u32(0), u32(2), u64(1ull << 33), u64(10))));
  ASSERT_TRUE(shiftChunkOffsets(co64, 100, -8));
  EXPECT_EQ(co64, moovWithTable(atom("co64", cat(u32(0), u32(2), u64((1ull << 33) - 8), u64(10)))));

  // An offset pushed past 32 bits, a count larger than the table, an extended stco.
  Bytes high = moovWithTable(atom("stco", cat(u32(0), u32(1), u32(0xFFFFFFF0))));
  EXPECT_EQ(shiftChunkOffsets(high, 0, 100).error().message, errors::kTooMuchData);
  Bytes counted = moovWithTable(atom("stco", cat(u32(0), u32(1000), u32(1))));
  // 1000 entries would take 4000 bytes, but the table holds 4.
  EXPECT_EQ(shiftChunkOffsets(counted, 0, 100).error().message, errors::kSizeMismatch);
  // The size of 28 is right (16 of header, 12 of body), so the refusal comes from the extended
  // form itself.
  Bytes extended = moovWithTable(cat(u32(1), text("stco"), u64(28), u32(0), u32(1), u32(1)));
  EXPECT_EQ(shiftChunkOffsets(extended, 0, 100).error().message, "Mp4: Found an extended `stco` atom");
}

TEST(Mp4Offsets, FragmentBaseOffsetsAndRandomAccessEntries) {
  // tfhd with a base data offset (flag 1) and one without.
  Bytes withBase = atom("tfhd", cat(u32(1), u32(1), u64(5000)));
  // The lowest flag bit is clear, so this tfhd holds no base offset and yields no edit.
  Bytes without = atom("tfhd", cat(u32(0x020000), u32(2)));
  Bytes moof = atom("moof", cat(atom("mfhd", Bytes(8, 0)), atom("traf", withBase), atom("traf", without)));
  auto edits = fragmentOffsetEdits(ByteView(moof), 4000, 100, 32);
  ASSERT_TRUE(edits) << edits.error().message;
  ASSERT_EQ(edits->size(), 1u);
  // The edit's position is in the file: moof at 4000, its header, the 16-byte mfhd, the traf and
  // tfhd headers, then flags and track number, giving 4048.
  EXPECT_EQ((*edits)[0].offset, 4000u + 8 + 16 + 8 + 8 + 8);
  EXPECT_EQ((*edits)[0].bytes, u64(5032));

  Bytes extended = atom("moof", atom("traf", cat(u32(1), text("tfhd"), u64(32), u32(1), u32(1), u64(5000))));
  EXPECT_EQ(fragmentOffsetEdits(ByteView(extended), 4000, 100, 32).error().message,
            "Mp4: Found an extended `tfhd` atom");

  // tfra version 0: time and moof offset in 32 bits, then three one-byte numbers.
  Bytes tfra = atom(
      "tfra", cat(u32(0), u32(1), u32(0), u32(2), u32(0), u32(50), Bytes{1, 1, 1}, u32(0), u32(6000), Bytes{1, 1, 1}));
  auto mfra = fragmentOffsetEdits(ByteView(atom("mfra", tfra)), 9000, 100, 32);
  ASSERT_TRUE(mfra) << mfra.error().message;
  // One edit carries the whole tfra body, not a single field. The entry at 50 lies before the
  // change at 100 and keeps its value; 6000 becomes 6032.
  ASSERT_EQ(mfra->size(), 1u);
  EXPECT_EQ((*mfra)[0].bytes,
            cat(u32(0), u32(1), u32(0), u32(2), u32(0), u32(50), Bytes{1, 1, 1}, u32(0), u32(6032), Bytes{1, 1, 1}));
}

}  // namespace
}  // namespace tw::mp4
