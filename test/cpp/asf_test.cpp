// ASF: the UTF-16 text of its objects, the exact bytes of the objects a save
// writes, the attributes' way to the generic tag and back (types, pictures,
// the Metadata Library), and a header walk that refuses every size that does
// not fit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/containers/asf/asf_layout.h"
#include "metadata/containers/container.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/tags/asf/asf_attributes.h"
#include "metadata/tags/asf/asf_convert.h"
#include "metadata/tags/asf/asf_guid.h"
#include "metadata/tags/asf/asf_text.h"
#include "test/cpp/tag_builders.h"

namespace tw {
namespace {

constexpr AudioFileType kType = AudioFileType::Asf;
const std::string kBadSize = "Asf: Encountered an invalid item size, either too big or too small to be valid";

/// The code units of a literal, its own terminator left out.
template <std::size_t N>
Bytes utf16(const char16_t (&text)[N]) {
  Bytes out;
  for (char16_t unit : std::u16string_view(text, N - 1)) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

Bytes object(const AsfGuid& guid, const Bytes& body) {
  return ByteWriter().bytes(guid).u64le(24 + body.size()).bytes(body).take();
}

/// A small file: a header of File Properties, an empty Header Extension and
/// `more`, then a Data Object of 50 bytes.
Bytes asfFile(const Bytes& more = {}) {
  ByteWriter properties;
  properties.zeros(16).u64le(0).zeros(80);  // file ID, file size, the rest
  const Bytes extension = ByteWriter().bytes(kAsfReserved1).u16le(6).u32le(0).take();
  Bytes objects = object(kAsfFileProperties, properties.take());
  const Bytes ext = object(kAsfHeaderExtension, extension);
  objects.insert(objects.end(), ext.begin(), ext.end());
  objects.insert(objects.end(), more.begin(), more.end());
  ByteWriter file;
  file.bytes(kAsfHeaderObject).u64le(30 + objects.size()).u32le(more.empty() ? 2 : 3).u8(1).u8(2).bytes(objects);
  file.bytes(kAsfDataObject).u64le(50).zeros(26);
  Bytes bytes = file.take();
  // The File Properties' file size.
  const std::uint64_t size = bytes.size();
  for (int i = 0; i < 8; ++i) bytes[30 + 40 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return bytes;
}

struct Saved {
  Bytes bytes;
  std::string error;
  /// Bytes of the plan that are not kept from the source.
  std::uint64_t newBytes = 0;
  bool moved = false;
};

Saved save(const Bytes& file, const GenericTag& tag) {
  const MemorySource source(file);
  EditPlan plan(source);
  auto ok = containerOps(kType)->writeTag(plan, kType, tag, SaveOptions{});
  if (!ok) return {{}, ok.error().message};
  return {*plan.render(), {}, plan.newByteCount(), plan.sourceMoved()};
}

Result<TagSet> readSet(const Bytes& file) { return containerOps(kType)->readTags(MemorySource(file), kType); }

TEST(AsfText, ConvertsUtf16WithSurrogatesAndStopsAtTheTerminator) {
  const std::string text = "A\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, euro sign, an emoji
  const Bytes stored = utf8ToAsfText(text);
  EXPECT_EQ(stored, utf16(u"A\u20AC\U0001F600\0"));
  EXPECT_EQ(asfTextToUtf8(stored), text);
  EXPECT_EQ(asfTextToUtf8(utf16(u"ab\0cd")), "ab");
  // An unpaired surrogate and an odd last byte read as U+FFFD.
  Bytes broken = utf16(u"x");
  broken.push_back(0x00);
  broken.push_back(0xD8);
  broken.push_back('y');
  EXPECT_EQ(asfTextToUtf8(broken), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AsfObjects, ContentDescriptionBytesAreExact) {
  auto bytes = renderContentDescription({"T", "", "", "", ""});
  ASSERT_TRUE(bytes);
  Bytes expected = ByteWriter().bytes(kAsfContentDescription).u64le(38).u16le(4).zeros(8).take();
  const Bytes title = utf16(u"T\0");
  expected.insert(expected.end(), title.begin(), title.end());
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(*renderContentDescription({}), Bytes{});
  auto parsed = parseContentDescription(ByteView(*bytes).from(24));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0], "T");
}

TEST(AsfObjects, LengthsPastTheObjectAreRefused) {
  // A count of two with one attribute; a value length past the end; a
  // library record whose DWORD length runs past the object.
  const Bytes one = ByteWriter().u16le(2).u16le(4).bytes(utf16(u"a\0")).u16le(0).u16le(2).bytes(utf16(u"b")).take();
  Bytes longValue = one;
  longValue[0] = 1;
  longValue[10] = 0xFF;
  const Bytes record = ByteWriter().u16le(1).u16le(0).u16le(0).u16le(4).u16le(0).u32le(0xFFFFFFF0).bytes(utf16(u"a\0")).take();
  for (const auto& result : {parseExtendedContent(one), parseExtendedContent(longValue), parseMetadataLibrary(record)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kBadSize);
  }
}

TEST(AsfConvert, PicturesValueTypesAndTheLibraryRoundTrip) {
  GenericTag tag = test::textTag(TagFormat::AsfAttributes, {{Key::TrackTitle, "T"}, {Key::Album, "A"},
                                                            {Key::Genre, "Rock"}, {Key::Genre, "Pop"},
                                                            {Key::TrackNumber, "3"}});
  tag.items.back().description = "asf:dword";
  tag.items.push_back(TagItem::of(ItemKey::other("WM/Lyrics"), ItemValue::ofText(std::string(40000, 'x'))));
  tag.pictures.push_back(TagPicture{3, PictureMimeType::fromText("image/png"), "Front", Bytes{1, 2, 3}});
  auto objects = asfFromGeneric(tag);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->content[0], "T");
  std::vector<std::string> extended, library;
  for (const auto& a : objects->extended) extended.push_back(a.name);
  for (const auto& a : objects->library) library.push_back(a.name);
  // The second genre and the lyrics (80,002 bytes as UTF-16) go to the library.
  EXPECT_EQ(extended, (std::vector<std::string>{"WM/AlbumTitle", "WM/Genre", "WM/TrackNumber", "WM/Picture"}));
  EXPECT_EQ(library, (std::vector<std::string>{"WM/Genre", "WM/Lyrics"}));
  EXPECT_EQ(objects->extended[2].type, AsfValueType::Dword);
  EXPECT_EQ(objects->extended[2].value, (Bytes{3, 0, 0, 0}));
  // WM/Picture: type, DWORD length, MIME type and description, data.
  Bytes picture = ByteWriter().u8(3).u32le(3).bytes(utf16(u"image/png\0Front\0")).u8(1).u8(2).u8(3).take();
  EXPECT_EQ(objects->extended[3].value, picture);

  const GenericTag back = genericFromAsf(objects->content, objects->extended, objects->library);
  EXPECT_TRUE(readsTheSame(back, tag));
}

TEST(AsfContainer, SavesKeepTheHeaderSizeCountAndFileSizeRight) {
  const Bytes file = asfFile();
  const Saved first = save(file, test::tagWithTitle(TagFormat::AsfAttributes, "Title"));
  ASSERT_EQ(first.error, "");
  const ByteView v(first.bytes);
  const std::uint64_t headerSize = *v.u64le(16);
  // File Properties, Header Extension, Content Description, Padding of 1024 + 24.
  EXPECT_EQ(*v.u32le(24), 4u);
  EXPECT_EQ(headerSize, file.size() - 50 + (24 + 10 + 12) + 1048);
  EXPECT_EQ(*v.u64le(30 + 40), first.bytes.size());
  EXPECT_TRUE(isGuidAt(v, headerSize, kAsfDataObject));
  auto set = readSet(first.bytes);
  ASSERT_TRUE(set);
  EXPECT_EQ(*firstTextOf(set->tags.at(0), Key::TrackTitle), "Title");

  // A longer title takes from the padding: nothing behind the header moves.
  const Saved second = save(first.bytes, test::tagWithTitle(TagFormat::AsfAttributes, "A longer title"));
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.bytes.size(), first.bytes.size());
  EXPECT_EQ(*ByteView(second.bytes).u64le(16), headerSize);
  // Clearing keeps the header's size too, the room all padding.
  const Saved cleared = save(second.bytes, GenericTag(TagFormat::AsfAttributes));
  EXPECT_EQ(cleared.bytes.size(), first.bytes.size());
  EXPECT_EQ(*ByteView(cleared.bytes).u32le(24), 3u);
  ASSERT_TRUE(readSet(cleared.bytes));
  EXPECT_TRUE(readSet(cleared.bytes)->tags.empty());
}

TEST(AsfContainer, ALargeValueGoesToALibraryInTheHeaderExtension) {
  GenericTag tag(TagFormat::AsfAttributes);
  tag.items.push_back(TagItem::of(ItemKey::other("WM/Lyrics"), ItemValue::ofText(std::string(33000, 'y'))));
  const Saved saved = save(asfFile(), tag);
  ASSERT_EQ(saved.error, "");
  auto header = readAsfHeader(MemorySource(saved.bytes));
  ASSERT_TRUE(header) << header.error().message;
  ASSERT_NE(header->findInExtension(kAsfMetadataLibrary), nullptr);
  EXPECT_EQ(*ByteView(saved.bytes).u32le(header->extension->offset + 42), header->extension->size - 46);
  auto set = readSet(saved.bytes);
  ASSERT_TRUE(set);
  EXPECT_TRUE(readsTheSame(set->tags.at(0), tag));
}

TEST(AsfContainer, AHeaderThatKeepsItsSizeIsWrittenOnlyWhereItChanges) {
  // An object no save knows between the header extension and a padding
  // object of 200,000 bytes; the file size field left stale, as taggers that
  // do not update it leave it.
  const Bytes unknownBody(40, 0x5A);
  const AsfGuid unknown{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
  Bytes more = object(unknown, unknownBody);
  const Bytes pad = object(kAsfPadding, Bytes(200000, 0));
  more.insert(more.end(), pad.begin(), pad.end());
  Bytes file = asfFile(more);
  file[30 + 40] ^= 0x01;

  // Lyrics of 140,002 bytes go to a new Metadata Library: the unknown object
  // moves behind it, taken from the padding, and the header keeps its size.
  GenericTag tag = test::tagWithTitle(TagFormat::AsfAttributes, "Title");
  tag.items.push_back(TagItem::of(ItemKey::other("WM/Lyrics"), ItemValue::ofText(std::string(70000, 'y'))));
  const Saved first = save(file, tag);
  ASSERT_EQ(first.error, "");
  EXPECT_FALSE(first.moved);
  EXPECT_EQ(first.bytes.size(), file.size());
  auto header = readAsfHeader(MemorySource(first.bytes));
  ASSERT_TRUE(header) << header.error().message;
  const AsfObject* moved = header->find(unknown);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Bytes(first.bytes.begin() + static_cast<std::ptrdiff_t>(moved->offset) + 24,
                  first.bytes.begin() + static_cast<std::ptrdiff_t>(moved->end())),
            unknownBody);
  EXPECT_EQ(*ByteView(first.bytes).u64le(30 + 40), first.bytes.size());
  ASSERT_TRUE(readSet(first.bytes));
  EXPECT_TRUE(readsTheSame(readSet(first.bytes)->tags.at(0), tag));

  // A new title then writes the title's object, the padding's size and the
  // stale file size, not the library in front of them.
  Bytes stale = first.bytes;
  stale[30 + 40] ^= 0x01;
  tag.items.front() = TagItem::of(Key::TrackTitle, ItemValue::ofText("Another title"));
  const Saved second = save(stale, tag);
  ASSERT_EQ(second.error, "");
  EXPECT_FALSE(second.moved);
  EXPECT_LT(second.newBytes, 200u);
  EXPECT_EQ(*ByteView(second.bytes).u64le(30 + 40), second.bytes.size());
  ASSERT_TRUE(readSet(second.bytes));
  EXPECT_TRUE(readsTheSame(readSet(second.bytes)->tags.at(0), tag));
}

TEST(AsfLayout, RefusesSizesThatDoNotFit) {
  auto damaged = [](std::size_t at, std::uint64_t value) {
    Bytes file = asfFile();
    for (int i = 0; i < 8; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
  };
  const std::size_t extensionAt = 30 + 104;
  std::vector<Bytes> cases = {
      damaged(16, 1 << 20),             // the header past the file
      damaged(16, 29),                  // a header shorter than its own fields
      damaged(30 + 16, 8),              // an object shorter than its GUID and size
      damaged(30 + 16, 1 << 20),        // an object past the header
      damaged(extensionAt + 42, 1000),  // header extension data past the object (and the next field)
  };
  // More objects than the walk takes.
  Bytes many;
  for (std::size_t i = 0; i < kAsfMaxObjects; ++i) {
    const Bytes pad = object(kAsfPadding, {});
    many.insert(many.end(), pad.begin(), pad.end());
  }
  cases.push_back(asfFile(many));
  for (const Bytes& file : cases) {
    auto set = readSet(file);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, kBadSize);
    EXPECT_EQ(save(file, test::tagWithTitle(TagFormat::AsfAttributes, "x")).error, kBadSize);
  }
}

}  // namespace
}  // namespace tw
