// The whole-tag mapping on tags built in memory: the exact frames and atoms a
// patch makes, and what hostile kept entries read as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/keys/property_keys.h"
#include "src/util/apply_patch.h"
#include "src/util/metadata_from_tag.h"

namespace tw {
namespace {

using Strings = std::vector<std::string>;

// The view carries its length, so zero bytes inside the text are copied too; the frame comparisons
// below depend on that.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each pair is a property key with its full list of values; an empty list removes the property, as
// the ARRANGER and TVSEASON cases show. The patch's second member stays empty.
MetadataPatch patchOf(std::vector<std::pair<std::string, Strings>> tags) { return MetadataPatch{std::move(tags), {}}; }

TEST(PropertyKeys, RowsAreFoundByEachFormatsIdentifier) {
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_NE(propertyRowOfId3v2("TXXX:musicbrainz album id"), nullptr);
  EXPECT_EQ(propertyRowOfId3v2("TXXX:musicbrainz album id")->key, "MUSICBRAINZ_ALBUMID");
  EXPECT_EQ(propertyRowOfId3v2("TIT1")->key, "WORK");
  EXPECT_EQ(propertyRowOfId3v2("TXXX:"), nullptr);
  EXPECT_EQ(propertyRowOfApe("Album Artist")->key, "ALBUMARTIST");
  EXPECT_EQ(propertyRowOfApe("year")->key, "DATE");
  EXPECT_EQ(propertyRowOfIlst("\u00A9wrt")->key, "COMPOSER");
  EXPECT_EQ(involvedRoleKey("DJ-MIX"), "DJMIXER");
  EXPECT_EQ(involvedRoleKey("producer"), std::nullopt);  // roles are upper case, as TagLib reads them
}

TEST(WholeTagId3v2, ListsAreOneFrameAndRolesShareTheInvolvedPeopleList) {
  GenericTag tag(TagFormat::Id3v2);
  ASSERT_TRUE(applyPatch(patchOf({{"ARTIST", {"A", "B"}}, {"ARRANGER", {"Arr"}}, {"ENGINEER", {"Eng"}}}), tag));
  ASSERT_EQ(tag.keptEntries.size(), 2u);
  EXPECT_EQ(tag.keptEntries[0].id, "TPE1");
  // The length is passed because a plain C string would end at the first zero byte: 1 encoding
  // byte + "A" + zero + "B" = 4. The literal is split after \x03 since A is a hex digit and would
  // otherwise join the escape.
  EXPECT_EQ(tag.keptEntries[0].data, bytesOf(std::string("\x03"
                                                         "A\0B",
                                                         4)));
  EXPECT_EQ(tag.keptEntries[1].id, "TIPL");
  // 1 encoding byte + 8 + 1 + 3 + 1 + 8 + 1 + 3 = 26: role and name alternate, with a zero between
  // neighbours and none at the end.
  EXPECT_EQ(tag.keptEntries[1].data, bytesOf(std::string("\x03"
                                                         "ARRANGER\0Arr\0ENGINEER\0Eng",
                                                         26)));

  // Both roles live in one TIPL frame, so removing one must rewrite the frame and leave the other
  // pair in place.
  ASSERT_TRUE(applyPatch(patchOf({{"ARRANGER", {}}}), tag));
  const PropertyValues properties = propertiesOfTag(tag);
  EXPECT_EQ(properties.at("ENGINEER"), Strings{"Eng"});
  EXPECT_EQ(properties.count("ARRANGER"), 0u);
  EXPECT_EQ(properties.at("ARTIST"), (Strings{"A", "B"}));
}

TEST(WholeTagId3v2, CommentsKeepTheirLanguageAndDescriptionThroughAWrite) {
  GenericTag tag(TagFormat::Id3v2);
  // The comment starts as a mapped item, not a kept entry. A patch that names only TITLE must
  // still write it out as a COMM frame.
  tag.items.push_back(TagItem{Key::Comment, ItemValue::ofText("note"), {'e', 'n', 'g'}, "Short"});
  ASSERT_TRUE(applyPatch(patchOf({{"TITLE", {"t"}}}), tag));
  ASSERT_EQ(tag.keptEntries.size(), 2u);
  EXPECT_EQ(tag.keptEntries[1].id, "COMM");
  EXPECT_EQ(tag.keptEntries[1].data, bytesOf(std::string("\x03"
                                                         "engShort\0note",
                                                         14)));
  EXPECT_EQ(propertiesOfTag(tag).at("COMMENT:SHORT"), Strings{"note"});
}

/// An MP4 item atom: size, name, one data atom of `type` with `value`.
Bytes ilstAtom(std::string_view name, std::uint32_t type, Bytes value) {
  // The sizes count a four-byte name: 8 bytes of item header and 16 of data header make 24. A
  // two-byte value gives an item of 26 holding a data atom of 18.
  Bytes atom;
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) atom.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  u32(static_cast<std::uint32_t>(24 + value.size()));
  atom.insert(atom.end(), name.begin(), name.end());
  u32(static_cast<std::uint32_t>(16 + value.size()));
  for (char c : std::string_view("data")) atom.push_back(static_cast<std::uint8_t>(c));
  u32(type);
  u32(0);
  atom.insert(atom.end(), value.begin(), value.end());
  return atom;
}

TEST(WholeTagIlst, IntegerAtomsReadSignedAndWriteAtTheirWidth) {
  GenericTag tag(TagFormat::IlstAtom);
  // FF FF FF FE is -2 as a signed 32-bit number; read unsigned it would be 4294967294.
  tag.keptEntries.push_back({"tvsn", 0, ilstAtom("tvsn", 21, {0xFF, 0xFF, 0xFF, 0xFE})});
  EXPECT_EQ(propertiesOfTag(tag).at("TVSEASON"), Strings{"-2"});

  ASSERT_TRUE(applyPatch(patchOf({{"BPM", {"120"}}, {"TVSEASON", {}}}), tag));
  ASSERT_EQ(tag.keptEntries.size(), 1u);
  EXPECT_EQ(tag.keptEntries[0].data, ilstAtom("tmpo", 21, {0x00, 0x78}));

  // One above 32767, the largest signed 16-bit value, so the patch is refused instead of wrapping
  // to a negative number.
  auto tooLarge = applyPatch(patchOf({{"BPM", {"32768"}}}), tag);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().kind, ErrorKind::TooLarge);
}

TEST(WholeTagIlst, KeptAtomsThatDoNotHoldWhatTheySayReadAsNothing) {
  const Bytes whole = ilstAtom("tmpo", 21, {0x00, 0x78});
  const std::vector<Bytes> hostile = {
      {},
      Bytes(whole.begin(), whole.begin() + 20),  // cut inside the data atom
      ilstAtom("tmpo", 21, {1, 2, 3}),           // three bytes is no integer width
      [] {
        Bytes atom = ilstAtom("tmpo", 21, {0x00, 0x78});
        // Byte 11 is the low byte of the data atom's size, which grows from 18 to 255 while only
        // 18 bytes remain.
        atom[11] = 0xFF;  // a data atom larger than the item
        return atom;
      }(),
  };
  for (const Bytes& atom : hostile) {
    GenericTag tag(TagFormat::IlstAtom);
    tag.keptEntries.push_back({"tmpo", 0, atom});
    EXPECT_TRUE(propertiesOfTag(tag).empty());
  }
}

TEST(WholeTagVorbis, TheVendorIsNoFieldAndEveryKeyIsItsOwnName) {
  GenericTag tag(TagFormat::VorbisComment);
  ASSERT_TRUE(applyPatch(patchOf({{"REPLAYGAIN_TRACK_GAIN", {"-6.00 dB"}}, {"ARTISTS", {"A", "B"}}}), tag));
  // Comparing the whole map also catches any extra key, such as one made from the vendor string.
  EXPECT_EQ(propertiesOfTag(tag), (PropertyValues{{"ARTISTS", {"A", "B"}}, {"REPLAYGAIN_TRACK_GAIN", {"-6.00 dB"}}}));
}

}  // namespace
}  // namespace tw
