/*
 * Checks the EBML primitives and, built on them, the reading and writing of Matroska tags. Header
 * parsing is tested with good and malformed bytes, and writing with the lengths at which the size
 * field has to grow. The tag tests compare rendered bytes exactly and then read them back, passing
 * readMatroskaTags the data of the Tags element without its header. They also check that a
 * "number/total" text held in one SimpleTag is split on reading, yet written back unchanged as
 * long as nobody edits it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/tags/matroska/matroska_tags.h"

namespace tw {
namespace {

// Takes ints so that numbers and character literals can be mixed in a list without a cast for
// each.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(EbmlHeader, ReadsIdsAndSizesAndRefusesWhatCannotBe) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    std::uint32_t id = 0;
    std::uint64_t size = 0;
  };
  // The position of the first set bit gives the length of an ID or a size. In a size that bit is
  // removed: 0x82 means 2, and two data bytes follow. In 0x85 the size is 5 with a single byte
  // left, so it is refused. 0xFF has all its value bits set, which means unknown and is accepted
  // although no data follows.
  const std::vector<Case> cases = {
      {"one-byte ID, one-byte size", bytesOf({0xEC, 0x82, 0, 0}), true, 0xEC, 2},
      {"four-byte ID, eight-byte size", bytesOf({0x1A, 0x45, 0xDF, 0xA3, 0x01, 0, 0, 0, 0, 0, 0, 0}), true, 0x1A45DFA3,
       0},
      {"unknown size", bytesOf({0x1F, 0x43, 0xB6, 0x75, 0xFF}), true, 0x1F43B675, ebml::kUnknownSize},
      {"a zero byte starts no ID", bytesOf({0x00, 0x81, 0}), false},
      {"an ID longer than four bytes", bytesOf({0x08, 0, 0, 0, 0, 0x80}), false},
      {"the reserved ID of all value bits", bytesOf({0xFF, 0x80}), false},
      {"a zero byte starts no size", bytesOf({0xEC, 0x00}), false},
      {"a size past the limit", bytesOf({0xEC, 0x85, 0}), false},
      {"a header cut short", bytesOf({0x1A, 0x45}), false},
  };
  for (const Case& c : cases) {
    auto h = ebml::parseHeader(ByteView(c.bytes), 0, 0, c.bytes.size());
    ASSERT_EQ(h.has_value(), c.ok) << c.what;
    if (!c.ok) {
      // All refusals carry the same error text, whether the ID, the size or the limit was at
      // fault.
      EXPECT_EQ(h.error().message, errors::kSizeMismatch) << c.what;
      continue;
    }
    EXPECT_EQ(h->id, c.id) << c.what;
    EXPECT_EQ(h->dataSize, c.size) << c.what;
  }
}

TEST(EbmlWrite, VoidsAreExactlyTheirLengthAndSizesNeverReadAsUnknown) {
  // 2 is the smallest Void: one byte of ID and one of size. 128 still has a one-byte size, for 126
  // data bytes. 129 would leave 127, which reads as unknown in one byte, so the size takes two
  // bytes and 126 data bytes remain: 1 + 2 + 126. A Void fills an exact gap, so being one byte off
  // would misplace whatever follows.
  for (std::uint64_t length : {2u, 3u, 128u, 129u, 130u, 5000u}) {
    const Bytes v = ebml::voidElement(length);
    ASSERT_EQ(v.size(), length);
    auto h = ebml::parseHeader(ByteView(v), 0, 0, v.size());
    ASSERT_TRUE(h) << length;
    EXPECT_EQ(h->id, ebml::id::kVoid);
    EXPECT_EQ(h->length(), length);
  }
  // 127 in one byte would be all ones: it takes two.
  Bytes size;
  ebml::writeSize(size, 127);
  EXPECT_EQ(size, bytesOf({0x40, 0x7F}));
}

TEST(MatroskaTags, WritesLevelsAndReadsThemBack) {
  // TrackTitle and Album are both stored under the name TITLE, and only the level of the enclosing
  // Tag, 30 or 50, tells them apart. An item with a key of its own text gets a Tag with empty
  // Targets.
  GenericTag tag(TagFormat::Matroska);
  tag.items.push_back(TagItem::of(Key::TrackTitle, ItemValue::ofText("T")));
  tag.items.push_back(TagItem::of(Key::Album, ItemValue::ofText("A")));
  tag.items.push_back(TagItem::of(ItemKey::other("ENCODER"), ItemValue::ofText("E")));
  const Bytes tags = renderMatroskaTags(tag);
  // Tags > Tag (30, "TRACK") TITLE=T; Tag (50, "ALBUM") TITLE=A; Tag (no level) ENCODER=E.
  const Bytes expected = bytesOf({
      0x12, 0x54, 0xC3, 0x67, 0xD9,  // Tags, 89 bytes
      0x73, 0x73, 0x9E, 0x63, 0xC0, 0x8C, 0x68, 0xCA, 0x81, 30,  0x63, 0xCA, 0x85, 'T', 'R',  'A',  'C',  'K',  0x67,
      0xC8, 0x8C, 0x45, 0xA3, 0x85, 'T',  'I',  'T',  'L',  'E', 0x44, 0x87, 0x81, 'T',  // SimpleTag
      0x73, 0x73, 0x9E, 0x63, 0xC0, 0x8C, 0x68, 0xCA, 0x81, 50,  0x63, 0xCA, 0x85, 'A', 'L',  'B',  'U',  'M',  0x67,
      0xC8, 0x8C, 0x45, 0xA3, 0x85, 'T',  'I',  'T',  'L',  'E', 0x44, 0x87, 0x81, 'A', 0x73, 0x73, 0x94, 0x63, 0xC0,
      0x80, 0x67, 0xC8, 0x8E, 0x45, 0xA3, 0x87, 'E',  'N',  'C', 'O',  'D',  'E',  'R', 0x44, 0x87, 0x81, 'E',
  });
  // The 89 bytes add up from three Tags with 3-byte headers: 33 + 33 + 23. Each of the first two
  // holds 15 bytes of Targets and 15 of SimpleTag.
  EXPECT_EQ(tags, expected);

  auto header = ebml::parseHeader(ByteView(tags), 0, 0, tags.size());
  ASSERT_TRUE(header);
  GenericTag back(TagFormat::Matroska);
  // The reader wants the content alone, so the 5 header bytes are cut off first.
  ASSERT_TRUE(readMatroskaTags(*ByteView(tags).sub(header->headerLength, header->dataSize), back));
  EXPECT_TRUE(readsTheSame(back, tag));
}

/// A Tags element of one Tag without a level holding one SimpleTag.
Bytes oneSimpleTag(std::string_view name, std::string_view text) {
  Bytes simple, tag, tags;
  ebml::writeString(simple, ebml::id::kTagName, name);
  ebml::writeString(simple, ebml::id::kTagString, text);
  Bytes body;
  // Empty Targets match what the renderer writes for a Tag without a level, which is why the
  // callers can compare its output with these bytes.
  ebml::writeElement(body, ebml::id::kTargets, {});
  ebml::writeElement(body, ebml::id::kSimpleTag, simple);
  ebml::writeElement(tag, ebml::id::kTag, body);
  ebml::writeElement(tags, ebml::id::kTags, tag);
  return tags;
}

// A failed read is reported here but does not stop the test; the caller still receives the tag as
// far as it was filled.
GenericTag readTags(const Bytes& tags) {
  auto header = ebml::parseHeader(ByteView(tags), 0, 0, tags.size());
  GenericTag out(TagFormat::Matroska);
  EXPECT_TRUE(header && readMatroskaTags(*ByteView(tags).sub(header->headerLength, header->dataSize), out));
  return out;
}

TEST(MatroskaTags, APairInOneSimpleTagReadsAsNumberAndTotalAndIsWrittenBackAsRead) {
  struct Case {
    const char* name;
    const char* text;
    Key number, total;
    const char* numberText;
    const char* totalText;  // nullptr: no split
  };
  // "03/12" splits into "3" and "12", losing the leading zero. "3/x" has no numeric total and
  // stays whole as the text of the number key.
  const std::vector<Case> cases = {
      {"PART_NUMBER", "03/12", Key::TrackNumber, Key::TrackTotal, "3", "12"},
      {"DISC", "2/3", Key::DiscNumber, Key::DiscTotal, "2", "3"},
      {"PART_NUMBER", "3/x", Key::TrackNumber, Key::TrackTotal, "3/x", nullptr},
      {"PART_NUMBER", "7", Key::TrackNumber, Key::TrackTotal, "7", nullptr},
  };
  for (const Case& c : cases) {
    const Bytes stored = oneSimpleTag(c.name, c.text);
    GenericTag tag = readTags(stored);
    ASSERT_EQ(tag.items.size(), c.totalText ? 2u : 1u) << c.text;
    EXPECT_EQ(tag.items[0].key.key, c.number) << c.text;
    EXPECT_EQ(tag.items[0].value.text, c.numberText) << c.text;
    if (!c.totalText) continue;
    EXPECT_EQ(tag.items[1].key.key, c.total) << c.text;
    EXPECT_EQ(tag.items[1].value.text, c.totalText) << c.text;
    // Left as read: the same SimpleTag, without a level; put back for a patch: the same.
    EXPECT_EQ(renderMatroskaTags(tag), stored) << c.text;
    // Works on a copy, because the split items are needed again below. Restoring joins the two
    // items into one with the stored text, so "03/12" returns with its zero, which the split
    // values "3" and "12" alone could not give.
    GenericTag restored = tag;
    restoreMatroskaPairs(restored);
    ASSERT_EQ(restored.items.size(), 1u);
    EXPECT_EQ(restored.items[0].value.text, c.text);
    EXPECT_EQ(renderMatroskaTags(restored), stored) << c.text;
    // A changed total: the number and the total at their levels.
    tag.items[1].value.text = "20";
    // Built from plain items that never came from a pair. Equal output shows that one changed half
    // drops the stored text for both: "03/12" with a new total becomes number 3 and total 20.
    GenericTag expected(TagFormat::Matroska);
    expected.items.push_back(TagItem::of(c.number, ItemValue::ofText(c.numberText)));
    expected.items.push_back(TagItem::of(c.total, ItemValue::ofText("20")));
    EXPECT_EQ(renderMatroskaTags(tag), renderMatroskaTags(expected)) << c.text;
  }
}

}  // namespace
}  // namespace tw
