/*
 * Checks how MP4 atom headers are parsed, how the children of an atom are listed, and how the path
 * from moov to the ilst atom is followed. The atoms are composed in memory from small helpers, so
 * each size field can be made right or wrong on purpose. Sizes are always judged against a limit,
 * which is the end of the parent, and a size that does not fit is an error instead of being cut
 * down. The layout tests then rely on those checks for whole moov trees.
 */
#include "metadata/core/mp4_atoms.h"

#include <gtest/gtest.h>

#include "metadata/containers/mp4/mp4_layout.h"
#include "test/cpp/mp4_test_atoms.h"

namespace tw::mp4 {
namespace {

using test::atom;
using test::cat;
using test::text;
using test::u32;
using test::u64;

constexpr const char* kInvalidLength = "MP4 Atom: Found an invalid length (< 8)";

TEST(Mp4AtomHeader, ReadsEachSizeFormAndRejectsSizesThatDoNotFit) {
  struct Case {
    const char* what;
    Bytes header;
    std::uint64_t limit;
    std::uint64_t size;  // 0: fails
    const char* error;
  };
  // A size counts its own header. The smallest valid value is thus 8 for the short form and 16 for
  // the form in which 1 announces a 64-bit size, so 15 fails there. The limit of 100 exceeds the
  // bytes actually given, since only the header is parsed.
  const Case cases[] = {
      {"32-bit size", cat(u32(12), text("free")), 100, 12, nullptr},
      {"size 0 runs to the parent's end", cat(u32(0), text("mdat")), 100, 100, nullptr},
      {"64-bit size", cat(u32(1), text("mdat"), u64(40)), 100, 40, nullptr},
      {"size 7", cat(u32(7), text("free")), 100, 0, kInvalidLength},
      {"size 2", cat(u32(2), text("free")), 100, 0, kInvalidLength},
      {"64-bit size 15", cat(u32(1), text("mdat"), u64(15)), 100, 0, kInvalidLength},
      {"past the parent", cat(u32(101), text("free")), 100, 0, errors::kSizeMismatch},
      {"64-bit past the parent", cat(u32(1), text("mdat"), u64(1ull << 62)), 100, 0, errors::kSizeMismatch},
      {"64-bit size cut short", cat(u32(1), text("mdat"), u32(0)), 100, 0, errors::kSizeMismatch},
      {"header cut short", cat(u32(8), Bytes{'f', 'r'}), 100, 0, errors::kSizeMismatch},
  };
  for (const Case& c : cases) {
    auto atom = parseAtomHeader(ByteView(c.header), 0, c.limit);
    if (c.error) {
      ASSERT_FALSE(atom) << c.what;
      EXPECT_EQ(atom.error().message, c.error) << c.what;
    } else {
      ASSERT_TRUE(atom) << c.what << ": " << atom.error().message;
      EXPECT_EQ(atom->size, c.size) << c.what;
      // 16 bytes are size, type and 64-bit size together; the short form has 8.
      EXPECT_EQ(atom->extended(), c.header.size() == 16) << c.what;
    }
  }
}

TEST(Mp4Atoms, ChildrenAreCheckedAgainstTheirParent) {
  // The moov has 33 bytes: its header 8, mvhd 12, udta 8 and the 5 spare ones, too few for another
  // header.
  Bytes ok = atom("moov", cat(atom("mvhd", Bytes(4, 0)), atom("udta", {}), Bytes(5, 0)));
  auto root = parseAtomHeader(ByteView(ok), 0, ok.size());
  ASSERT_TRUE(root);
  auto children = childAtoms(ByteView(ok), *root);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);  // the five trailing bytes are no atom
  EXPECT_TRUE((*children)[1].is("udta"));

  // A child that claims more than its parent holds.
  Bytes bad = atom("moov", cat(u32(64), text("trak"), Bytes(8, 0)));
  // The moov header itself is sound with 24 bytes. The child claims 64 where 16 are left, so the
  // failure can only come from listing the children.
  root = parseAtomHeader(ByteView(bad), 0, bad.size());
  auto failed = childAtoms(ByteView(bad), *root);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, errors::kSizeMismatch);
}

TEST(Mp4Layout, DeepNestingIsNeverFollowedFurtherThanThePath) {
  // Ten thousand udta atoms inside each other: the walk looks at two levels.
  Bytes nested = atom("meta", {});
  // Wraps from the inside out, so the one meta atom ends up below ten thousand levels of udta.
  for (int i = 0; i < 10000; ++i) nested = atom("udta", nested);
  Bytes moov = atom("moov", nested);
  auto where = locateIlst(ByteView(moov));
  ASSERT_TRUE(where) << where.error().message;
  EXPECT_TRUE(where->udta);
  // The child of the outermost udta is another udta, so no meta is found on the path, and that is
  // no error.
  EXPECT_FALSE(where->meta);
}

TEST(Mp4Layout, FindsTheListInBothFormsOfMeta) {
  Bytes hdlr = atom("hdlr", Bytes(25, 0));
  Bytes ilst = atom("ilst", {});
  for (bool fullAtom : {true, false}) {
    // A full atom has four bytes of version and flags before its children, the other form starts
    // with hdlr at once.
    Bytes meta = atom("meta", fullAtom ? cat(Bytes(4, 0), hdlr, ilst) : cat(hdlr, ilst));
    Bytes moov = atom("moov", atom("udta", meta));
    auto where = locateIlst(ByteView(moov));
    ASSERT_TRUE(where) << where.error().message;
    ASSERT_TRUE(where->ilst) << fullAtom;
    // The offset counts from the start of moov: 16 for the headers of moov and udta, 4 if full, 33
    // for hdlr and 8 for the meta header, giving 61 or 57.
    EXPECT_EQ(where->ilst->offset, 16u + (fullAtom ? 4 : 0) + hdlr.size() + 8);
  }
}

TEST(Mp4Layout, FtypChecks) {
  // A valid body has at least eight bytes, the brand and a version. The four bytes of the brand
  // alone are too short.
  EXPECT_TRUE(checkFtyp(ByteView(cat(text("M4A "), Bytes(4, 0)))));
  EXPECT_EQ(checkFtyp(ByteView(text("M4A "))).error().message, "Mp4: \"ftyp\" atom too short");
  EXPECT_EQ(checkFtyp(ByteView(cat(Bytes{0, 1, 2, 3}, Bytes(4, 0)))).error().message,
            "Mp4: Unable to parse \"ftyp\"'s major brand");
}

}  // namespace
}  // namespace tw::mp4
