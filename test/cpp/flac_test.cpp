/*
 * Checks reading and saving of tags in FLAC streams that are built in memory, so that each block
 * length is known exactly. The helpers make single blocks, and flacFile joins them behind the
 * stream marker and ends with the bytes of kAudio. A test usually hands such a file to save, which
 * runs writeFlacTag on an edit plan, and then compares the result through shapeOf, which parses
 * the blocks again and checks that the audio survived. Expected padding lengths follow from one
 * sum: a block takes its body plus a 4-byte header, and what the new blocks do not use goes to the
 * final padding.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "metadata/containers/flac/flac_blocks.h"
#include "metadata/containers/flac/flac_container.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/metadata.h"
#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/vorbis/flac_picture.h"
#include "metadata/tags/vorbis/vorbis_comment.h"
#include "test/cpp/tag_builders.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using B = FlacBlockType;

// A metadata block before it is written. The body excludes the 4-byte header, which flacFile adds
// because the last flag depends on the block's place in the list.
struct Block {
  std::uint8_t type;
  Bytes body;
};

Block block(B type, Bytes body) { return {static_cast<std::uint8_t>(type), std::move(body)}; }
Block padding(std::size_t n) { return block(B::Padding, Bytes(n, 0)); }
Block streamInfo() { return block(B::StreamInfo, Bytes(34, 0x11)); }
// Seek points take 18 bytes each, so this is a table with one point. With its header the block
// takes 22 bytes, a number the padding sums below use.
Block seekTable() { return block(B::SeekTable, Bytes(18, 0x22)); }
Block application() { return block(B::Application, {'t', 'e', 's', 't', 1, 2, 3}); }

// Builds the body that the tests also measure for expected lengths. The vendor and each field
// carry a 4-byte length, and a 4-byte field count stands between them: "v" with "A=1" gives 4 + 1
// + 4 + 4 + 3 = 16 bytes. If rendering fails the body is empty.
Bytes commentBody(std::string_view vendor, const std::vector<std::string>& fields) {
  auto body = renderVorbisComment(vendor, fields, false);
  return body ? *body : Bytes();
}

// The fixed fields and the 9 characters of "image/png" take 41 bytes, so an image of 2 bytes gives
// a body of 43 and one of 70000 bytes gives 70041.
Bytes pictureBody(std::uint8_t type, Bytes image) {
  TagPicture p;
  p.pictureType = type;
  p.mimeType = PictureMimeType{PictureMimeType::Kind::Png, {}};
  p.data = std::move(image);
  return *renderFlacPicture(p);
}

/// Audio frames stand-in: a frame sync and some bytes the tests track.
const Bytes kAudio = {0xFF, 0xF8, 0xC9, 0x18, 'a', 'u', 'd', 'i', 'o'};

// Puts `front` ahead of the marker, which is how a test adds a leading ID3v2 tag. Only the final
// block in the list gets the last flag; a reader relies on it to know where the audio begins.
Bytes flacFile(const std::vector<Block>& blocks, Bytes front = {}) {
  ByteWriter out;
  out.bytes(front).text("fLaC");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    out.bytes(
        flacBlockHeader(blocks[i].type, i + 1 == blocks.size(), static_cast<std::uint32_t>(blocks[i].body.size())));
    out.bytes(blocks[i].body);
  }
  out.bytes(kAudio);
  return out.take();
}

/// Type, body length and last flag of each block.
struct Shape {
  std::uint8_t type;
  std::uint32_t length;
  bool last;
  // Lets EXPECT_EQ compare whole vectors of shapes, so one check covers the order, lengths and
  // last flags of all blocks.
  bool operator==(const Shape&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
// The type is widened to int because a std::uint8_t would be printed as a character.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{type " << int{s.type} << ", " << s.length << (s.last ? ", last}" : "}");
}
Shape shape(B type, std::uint32_t length, bool last = false) { return {static_cast<std::uint8_t>(type), length, last}; }

// Parses the blocks again instead of trusting the writer, and compares everything behind them with
// kAudio. It therefore suits only files that flacFile made or that were saved from one.
std::vector<Shape> shapeOf(const Bytes& file) {
  test::OwnedSource source(file);
  auto metadata = readFlacBlocks(source, 0);
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. A failed read is reported here and gives an empty list.
  EXPECT_TRUE(metadata) << (metadata ? "" : metadata.error().message);
  std::vector<Shape> out;
  if (!metadata) return out;
  for (const FlacBlock& b : metadata->blocks) out.push_back({b.type, b.length, b.last});
  // The audio follows the metadata untouched.
  EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(metadata->end()), file.end()), kAudio);
  return out;
}

/// A save of `tag` into `file` and what it did.
struct Saved {
  Bytes bytes;
  bool changed;
  // Tells a save that had to shift the audio from one that fitted into the existing room; the
  // tests expect false wherever the audio keeps its offset.
  bool moved;
};
// Each call plans against a fresh copy of `file`, so saves do not build on each other unless a
// test passes the bytes of an earlier result.
Saved save(const Bytes& file, const GenericTag& tag) {
  test::PlannedFile planned(file);
  auto s = writeFlacTag(planned.plan, AudioFileType::Flac, tag, SaveOptions{});
  EXPECT_TRUE(s) << (s ? "" : s.error().message);
  return {planned.bytes(), planned.plan.changed(), planned.plan.sourceMoved()};
}

GenericTag titled(std::string title) { return test::tagWithTitle(TagFormat::VorbisComment, std::move(title)); }

// Length of the comment body alone, as the block header states it. Sums over whole blocks must add
// 4 for the header.
std::size_t vcLength(std::string_view vendor, const std::vector<std::string>& fields) {
  return commentBody(vendor, fields).size();
}

TEST(FlacContainer, AddsTheFinalPaddingOnceAndKeepsItOnLaterSaves) {
  // With no padding and no comment block there is no room to reuse. The new comment goes right
  // behind STREAMINFO, a final padding of 1024 bytes is added, and the audio has to move.
  Bytes file = flacFile({streamInfo(), seekTable()});
  Saved first = save(file, titled("One"));
  const auto vc = static_cast<std::uint32_t>(vcLength("", {"TITLE=One"}));
  EXPECT_EQ(shapeOf(first.bytes), (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc),
                                               shape(B::SeekTable, 18), shape(B::Padding, 1024, true)}));
  EXPECT_TRUE(first.moved);

  // Saving the same again changes nothing at all.
  Saved again = save(first.bytes, titled("One"));
  EXPECT_FALSE(again.changed);

  // A longer title takes its bytes from the padding; the audio stays put.
  Saved longer = save(first.bytes, titled("One, and then some"));
  // The new title is 18 characters instead of 3, so the comment grows by 15 bytes and the padding
  // shrinks from 1024 to 1009.
  const auto vc2 = static_cast<std::uint32_t>(vcLength("", {"TITLE=One, and then some"}));
  EXPECT_EQ(shapeOf(longer.bytes), (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc2),
                                                shape(B::SeekTable, 18), shape(B::Padding, 1024 - (vc2 - vc), true)}));
  EXPECT_EQ(longer.bytes.size(), first.bytes.size());
  EXPECT_FALSE(longer.moved);
}

TEST(FlacContainer, ALargeFinalPaddingIsNotCopiedIntoThePlan) {
  Bytes file = flacFile({streamInfo(), block(B::VorbisComment, commentBody("v", {"TITLE=a"})), padding(4 << 20)});
  test::PlannedFile planned(file);
  ASSERT_TRUE(writeFlacTag(planned.plan, AudioFileType::Flac, titled("a longer title"), SaveOptions{}));
  EXPECT_FALSE(planned.plan.sourceMoved());
  // Adds up the bytes that the plan itself holds, leaving out the pieces that point into the
  // source. The padding is 4 MiB, so a plan that stored it would go far beyond the limit of 1024.
  std::size_t held = 0;
  for (const EditPlan::Piece& piece : planned.plan.pieces())
    if (!piece.fromSource()) held += piece.bytes->size();
  EXPECT_LT(held, 1024u);
  const auto vc = static_cast<std::uint32_t>(vcLength("v", {"TITLE=a longer title"}));
  EXPECT_EQ(
      shapeOf(planned.bytes()),
      (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc),
                   shape(B::Padding,
                         (4u << 20) - (vc - static_cast<std::uint32_t>(commentBody("v", {"TITLE=a"}).size())), true)}));
}

TEST(FlacContainer, ReplacesCommentsAndPicturesWhereTheFirstOneStood) {
  // The old comment and picture lie apart, with a seek table between them and another padding in
  // front. The new comment and picture come out together ahead of the seek table, and the inner
  // padding is merged into the final one.
  Bytes file = flacFile({streamInfo(), application(), padding(10), block(B::VorbisComment, commentBody("old", {"A=1"})),
                         seekTable(), block(B::Picture, pictureBody(3, {1, 2})), padding(200)});
  GenericTag tag = titled("New");
  TagPicture cover;
  cover.pictureType = 3;
  cover.data = {9, 9, 9};
  tag.pictures.push_back(cover);

  Saved saved = save(file, tag);
  const auto vc = static_cast<std::uint32_t>(vcLength("old", {"TITLE=New"}));
  const auto pic = static_cast<std::uint32_t>(renderFlacPicture(cover)->size());
  // The removed blocks and the final padding took 14 + (4 + 9 + 4 + 3) + 4 + 36 + 204 bytes.
  const std::uint32_t room = 14 + 4 + static_cast<std::uint32_t>(commentBody("old", {"A=1"}).size()) + 22 + 4 +
                             static_cast<std::uint32_t>(pictureBody(3, {1, 2}).size()) + 204;
  // The room is 14 + 22 + 22 + 47 + 204 = 309 bytes, counting the seek table, which is written
  // again behind the new blocks. Taking off 28 for the comment, 39 for the picture, 22 for the
  // seek table and 4 for the padding's own header leaves 216.
  EXPECT_EQ(shapeOf(saved.bytes),
            (std::vector{shape(B::StreamInfo, 34), shape(B::Application, 7), shape(B::VorbisComment, vc),
                         shape(B::Picture, pic), shape(B::SeekTable, 18),
                         shape(B::Padding, room - (4 + vc) - (4 + pic) - 22 - 4, true)}));
  EXPECT_EQ(saved.bytes.size(), file.size());
  EXPECT_FALSE(saved.moved);

  // Read back: the vendor kept, the picture in place.
  test::OwnedSource source(saved.bytes);
  auto set = readFlacTags(source, AudioFileType::Flac);
  ASSERT_TRUE(set) << set.error().message;
  ASSERT_EQ(set->tags.size(), 1u);
  const GenericTag& read = set->tags[0];
  // The vendor string is not a field of the comment, but the reader returns it as an Encoder item
  // behind the title, which makes two items.
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].value.text, "New");
  EXPECT_EQ(read.items[1].key, ItemKey(Key::Encoder));
  EXPECT_EQ(read.items[1].value.text, "old");
  ASSERT_EQ(read.pictures.size(), 1u);
  EXPECT_EQ(read.pictures[0].data, cover.data);
}

TEST(FlacContainer, ClearingLeavesNoCommentOrPictureBlock) {
  Bytes file = flacFile({streamInfo(), block(B::VorbisComment, commentBody("v", {"TITLE=x"})), seekTable(),
                         block(B::Picture, pictureBody(3, {1})), padding(100)});
  Saved cleared = save(file, GenericTag(TagFormat::VorbisComment));
  // All bytes between STREAMINFO and the audio: 24 + 22 + 46 + 104 = 196. The seek table keeps 22
  // and the padding header takes 4, so the padding body grows from 100 to 170.
  const std::uint32_t room = static_cast<std::uint32_t>(file.size() - 4 - 38 - kAudio.size());
  EXPECT_EQ(shapeOf(cleared.bytes),
            (std::vector{shape(B::StreamInfo, 34), shape(B::SeekTable, 18), shape(B::Padding, room - 22 - 4, true)}));
  EXPECT_FALSE(cleared.moved);
  test::OwnedSource source(cleared.bytes);
  auto set = readFlacTags(source, AudioFileType::Flac);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->tags.empty());
}

TEST(FlacContainer, MovesTheAudioWhenTheRoomDoesNotFitOrWouldLeaveTooMuchPadding) {
  // Too little room: the final padding stays as it is, whatever its size.
  Bytes small = flacFile({streamInfo(), block(B::VorbisComment, commentBody("v", {"A=1"})), padding(3)});
  // The old comment and padding give 20 + 7 = 27 bytes, while the new comment block needs 4 + 47 =
  // 51.
  Saved grown = save(small, titled("A title longer than the room"));
  const auto vc = static_cast<std::uint32_t>(vcLength("v", {"TITLE=A title longer than the room"}));
  EXPECT_EQ(shapeOf(grown.bytes),
            (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc), shape(B::Padding, 3, true)}));
  EXPECT_TRUE(grown.moved);

  // Removing a large picture would leave more than 64 KiB of padding, more
  // than the old 100 bytes: the picture goes and the audio moves up.
  Bytes big = flacFile({streamInfo(), block(B::Picture, pictureBody(3, Bytes(70000, 7))), padding(100)});
  Saved cleared = save(big, GenericTag(TagFormat::VorbisComment));
  EXPECT_EQ(shapeOf(cleared.bytes), (std::vector{shape(B::StreamInfo, 34), shape(B::Padding, 100, true)}));
  EXPECT_TRUE(cleared.moved);

  // More than 64 KiB left, but no more than the old padding: reused.
  Bytes bigPadding = flacFile({streamInfo(), block(B::Picture, pictureBody(3, Bytes(70000, 7))), padding(80000)});
  GenericTag smallerCover(TagFormat::VorbisComment);
  // This image is larger than the old one, 75000 bytes against 70000, so the padding falls from
  // 80000 to 75009. That is still above 64 KiB, but not above what the file had. The tag holds no
  // text, so no comment block is written.
  smallerCover.pictures.push_back(TagPicture{3, std::nullopt, std::nullopt, Bytes(75000, 8)});
  Saved reused = save(bigPadding, smallerCover);
  EXPECT_EQ(reused.bytes.size(), bigPadding.size());
  EXPECT_FALSE(reused.moved);
  EXPECT_EQ(shapeOf(reused.bytes), (std::vector{shape(B::StreamInfo, 34), shape(B::Picture, 75032),
                                                shape(B::Padding, 80000 - (75032 - 70041), true)}));
}

TEST(FlacContainer, AStreamInfoAloneGetsTheNewBlocksAndThePaddingBehindIt) {
  Bytes file = flacFile({streamInfo()});
  Saved saved = save(file, titled("t"));
  const auto vc = static_cast<std::uint32_t>(vcLength("", {"TITLE=t"}));
  EXPECT_EQ(shapeOf(saved.bytes),
            (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc), shape(B::Padding, 1024, true)}));
  // A comment block that is the last block: its bytes become the padding.
  Bytes lastComment = flacFile({streamInfo(), block(B::VorbisComment, commentBody("v", {"A=1"}))});
  // The old body is 16 bytes and its block header becomes the padding header, so the padding is
  // exactly 16 and no byte of audio moves.
  Saved cleared = save(lastComment, GenericTag(TagFormat::VorbisComment));
  EXPECT_EQ(shapeOf(cleared.bytes), (std::vector{shape(B::StreamInfo, 34), shape(B::Padding, 16, true)}));
  EXPECT_FALSE(cleared.moved);
  // Growing past it: the padding goes behind the new block.
  Saved grown = save(lastComment, titled("longer than before"));
  const auto vc2 = static_cast<std::uint32_t>(vcLength("v", {"TITLE=longer than before"}));
  EXPECT_EQ(shapeOf(grown.bytes),
            (std::vector{shape(B::StreamInfo, 34), shape(B::VorbisComment, vc2), shape(B::Padding, 1024, true)}));
}

TEST(FlacContainer, TheVendorComesFromTheOldBlockOrTheFirstEncoderItem) {
  GenericTag tag = test::textTag(TagFormat::VorbisComment, {{Key::Encoder, "my encoder"}, {Key::TrackTitle, "t"}});
  // Reads the vendor back from the first comment block of a saved file. The text in parentheses
  // keeps a missing block apart from an empty vendor.
  auto vendorOf = [](const Bytes& file) {
    test::OwnedSource source(file);
    auto metadata = readFlacBlocks(source, 0);
    for (const FlacBlock& b : metadata->blocks)
      if (b.is(B::VorbisComment)) return vendorToKeep(ByteView(*readFlacBlockBody(source, b)));
    return std::string("(no block)");
  };
  EXPECT_EQ(vendorOf(save(flacFile({streamInfo(), padding(10)}), tag).bytes), "my encoder");
  EXPECT_EQ(vendorOf(save(flacFile({streamInfo(), block(B::VorbisComment, commentBody("kept", {}))}), tag).bytes),
            "kept");
  // The byte 0xFF is not valid UTF-8. An old block still decides the vendor in that case: the
  // result is empty and does not fall back to the Encoder item.
  EXPECT_EQ(vendorOf(save(flacFile({streamInfo(), block(B::VorbisComment, commentBody("\xFF", {}))}), tag).bytes), "");
}

TEST(FlacContainer, ALeadingId3v2TagIsReadAndRemovedBySaves) {
  GenericTag id3 = test::tagWithTitle(TagFormat::Id3v2, "from id3");
  Bytes front = *renderId3v2(id3, SaveOptions{});
  Bytes file = flacFile({streamInfo(), block(B::VorbisComment, commentBody("v", {"TITLE=vc"})), padding(50)}, front);

  test::OwnedSource source(file);
  auto type = detectFileType(source);
  ASSERT_TRUE(type && *type == AudioFileType::Flac);
  auto set = readFlacTags(source, AudioFileType::Flac);
  ASSERT_TRUE(set) << set.error().message;
  // Tags are listed in file order, the leading ID3v2 tag before the comment.
  ASSERT_EQ(set->tags.size(), 2u);
  EXPECT_EQ(set->tags[0].format, TagFormat::Id3v2);
  EXPECT_EQ(set->tags[1].format, TagFormat::VorbisComment);

  // The Vorbis comment writer takes the ID3v2 tag away too.
  Saved saved = save(file, titled("vc"));
  EXPECT_EQ(Bytes(saved.bytes.begin(), saved.bytes.begin() + 4), (Bytes{'f', 'L', 'a', 'C'}));
  // Called for the checks inside it: the blocks must still parse and the audio must be intact. The
  // shapes themselves are not compared.
  shapeOf(saved.bytes);
  // So does saving the ID3v2 tag itself, whatever it holds.
  Saved removed = save(file, id3);
  EXPECT_EQ(Bytes(removed.bytes.begin(), removed.bytes.end()),
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(front.size()), file.end()));

  // A whole tag set saves in order; the type is found again after each tag.
  TagSet whole(AudioFileType::Flac);
  // The first save takes the leading tag away, so the second one works on a plan whose content
  // already starts at the stream marker.
  whole.tags = {id3, titled("vc")};
  test::PlannedFile planned(file);
  ASSERT_TRUE(saveTags(whole, planned.plan, SaveOptions{}));
  EXPECT_EQ(ByteView(planned.bytes()).startsWith(0, "fLaC"), true);
}

TEST(FlacContainer, RefusesOtherTagFormats) {
  test::PlannedFile planned(flacFile({streamInfo()}));
  auto s = writeFlacTag(planned.plan, AudioFileType::Flac, test::tagWithTitle(TagFormat::ApeTag, "x"), SaveOptions{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, errors::kUnsupportedTag);
}

TEST(FlacContainer, BrokenStreamsFailWithTheirTextsAndLeaveThePlanAlone) {
  Bytes pastEnd = flacFile({streamInfo(), padding(10)});
  // Offset 42 is the header of the second block, behind the marker and the 38 bytes of STREAMINFO.
  // 0x81 is the last flag with the padding type, and 0xFF in the top length byte turns 10 into
  // 0xFF000A.
  pastEnd[4 + 38] = 0x81;
  pastEnd[4 + 38 + 1] = 0xFF;  // a padding length far past the end
  Bytes noStreamInfo = flacFile({seekTable()});
  Bytes noMarker = flacFile({streamInfo()});
  noMarker[3] = 'X';
  ByteWriter tooManyBlocks;
  // One STREAMINFO and kMaxFlacBlocks empty paddings make one block more than the limit, and none
  // has the last flag. The count has to stop the reader here.
  tooManyBlocks.text("fLaC").bytes(flacBlockHeader(B::StreamInfo, false, 34)).zeros(34);
  for (std::size_t i = 0; i < kMaxFlacBlocks; ++i) tooManyBlocks.bytes(flacBlockHeader(B::Padding, false, 0));
  Bytes cutAfterStreamInfo = flacFile({streamInfo(), padding(10)});
  // Leaves 2 of the 4 bytes of the second block header.
  cutAfterStreamInfo.resize(4 + 38 + 2);

  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {"block length past the end", pastEnd, errors::kSizeMismatch},
      {"cut inside a block header", cutAfterStreamInfo, errors::kSizeMismatch},
      {"first block not STREAMINFO", noStreamInfo, "Flac: File missing mandatory STREAMINFO block"},
      {"no STREAMINFO at all", Bytes{'f', 'L', 'a', 'C'}, "Flac: File missing mandatory STREAMINFO block"},
      {"no stream marker", noMarker, "Flac: File missing \"fLaC\" stream marker"},
      {"blocks without end", tooManyBlocks.take(), errors::kTooMuchData},
  };
  for (const Case& c : cases) {
    test::OwnedSource source(c.file);
    auto set = readFlacTags(source, AudioFileType::Flac);
    ASSERT_FALSE(set) << c.what;
    EXPECT_EQ(set.error().message, c.message) << c.what;
    // Reading and writing must refuse the same input with the same text, and the writer must do so
    // before it adds an edit to the plan.
    test::PlannedFile planned(c.file);
    auto s = writeFlacTag(planned.plan, AudioFileType::Flac, titled("t"), SaveOptions{});
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().message, c.message) << c.what;
    EXPECT_FALSE(planned.plan.changed()) << c.what;
  }
}

TEST(FlacContainer, PicturesThatClaimTooMuchFailTheRead) {
  ByteWriter huge;
  // Type, empty MIME type, empty description and 16 bytes of dimensions, then an image length of
  // 16777217 with only 8 bytes behind it. The claimed length alone must cause the error.
  huge.u32be(3).u32be(0).u32be(0).zeros(16).u32be((1u << 24) + 1).zeros(8);
  test::OwnedSource source(flacFile({streamInfo(), block(B::Picture, huge.take())}));
  auto set = readFlacTags(source, AudioFileType::Flac);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, errors::kTooMuchData);

  // A PICTURE block that is otherwise broken is passed over.
  test::OwnedSource broken(flacFile({streamInfo(), block(B::Picture, {0, 0, 0, 3, 0xFF})}));
  auto lenient = readFlacTags(broken, AudioFileType::Flac);
  ASSERT_TRUE(lenient) << lenient.error().message;
  EXPECT_TRUE(lenient->tags.empty());
}

TEST(FlacContainer, ACommentOf2To24BytesFailsTheSaveWithoutEdits) {
  test::PlannedFile planned(flacFile({streamInfo(), padding(10)}));
  // Vendor length, field count and field length take 4 bytes each and the key 6, so 18 bytes
  // surround the title. A block length has 24 bits: the first title makes a body of 16777215
  // bytes, the largest that fits, and the second is one byte longer.
  const std::size_t fixed = 4 + 4 + 4 + std::string("TITLE=").size();
  GenericTag exact = titled(std::string((1u << 24) - 1 - fixed, 'x'));
  EXPECT_TRUE(writeFlacTag(planned.plan, AudioFileType::Flac, exact, SaveOptions{}));

  test::PlannedFile tooBig(flacFile({streamInfo(), padding(10)}));
  GenericTag over = titled(std::string((1u << 24) - fixed, 'x'));
  auto s = writeFlacTag(tooBig.plan, AudioFileType::Flac, over, SaveOptions{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, errors::kTooMuchData);
  EXPECT_FALSE(tooBig.plan.changed());
}

TEST(FlacContainer, ReadsOnlyTheMetadataItNeeds) {
  Bytes file = flacFile({streamInfo(), block(B::Application, Bytes(5000, 1)),
                         block(B::VorbisComment, commentBody("v", {"TITLE=t"})), padding(3000)});
  Bytes audio(100000, 0x55);
  file.insert(file.end(), audio.begin(), audio.end());
  test::CountingSource source(file);
  auto set = readFlacTags(source, AudioFileType::Flac);
  ASSERT_TRUE(set);
  // The application and padding bodies hold 8000 bytes together, so staying under 200 shows that
  // the reader skips them by their headers. The second check bounds all reads by offset 8074,
  // where the audio starts.
  EXPECT_LT(source.bytesRead(), 200u);
  EXPECT_LE(source.furthest(), file.size() - audio.size() - kAudio.size());
}

}  // namespace
}  // namespace tw
