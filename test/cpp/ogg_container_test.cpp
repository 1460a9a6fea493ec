// The Ogg container over real encoder output (oggenc, opusenc, speexenc) and
// streams built here: reading the comment header, writing it back through the
// save plan with the page layout kept or renumbered, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/containers/ogg/ogg_headers.h"
#include "metadata/containers/ogg/ogg_pages.h"
#include "metadata/metadata.h"
#include "test/cpp/scratch_folder.h"
#include "test/cpp/tag_builders.h"
#include "test/cpp/test_sources.h"

namespace tw {
namespace {

using T = AudioFileType;
using test::OwnedSource;
using test::PlannedFile;

Bytes fixture(const std::string& name) {
  return test_files::readFile(test_files::fs::path(TW_SOURCE_DIR) / "test/fixtures/ogg" / name);
}

Bytes asBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Page {
  std::size_t offset;
  OggPageHeader header;
};

// Every page of the file; each must be whole and carry a correct CRC.
std::vector<Page> pagesOf(const Bytes& file) {
  std::vector<Page> pages;
  for (std::size_t at = 0; at < file.size();) {
    auto page = parseOggPageHeader(ByteView(ByteSpan(file).subspan(at)));
    EXPECT_TRUE(page) << "no page at " << at;
    if (!page) break;
    EXPECT_LE(at + page->pageLength(), file.size());
    EXPECT_EQ(page->crc, oggPageCrc(ByteSpan(file).subspan(at, page->pageLength()))) << "page at " << at;
    pages.push_back({at, *page});
    at += page->pageLength();
  }
  return pages;
}

// Sequence numbers run on from the first page's, and the granule positions
// of the audio pages are those of `original`.
void expectSoundPaging(const Bytes& out, const Bytes& original) {
  const auto pages = pagesOf(out), before = pagesOf(original);
  ASSERT_FALSE(pages.empty());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].header.sequence, pages[0].header.sequence + i);
  std::vector<std::uint64_t> granules, granulesBefore;
  for (const auto& p : pages)
    if (p.header.granulePosition != 0 && p.header.granulePosition != kOggNoGranule)
      granules.push_back(p.header.granulePosition);
  for (const auto& p : before)
    if (p.header.granulePosition != 0 && p.header.granulePosition != kOggNoGranule)
      granulesBefore.push_back(p.header.granulePosition);
  EXPECT_EQ(granules, granulesBefore);
}

Result<GenericTag> readComment(const Bytes& file) {
  OwnedSource source(file);
  auto type = detectFileType(source);
  if (!type) return std::unexpected(type.error());
  auto set = readAudioFile(source, *type);
  if (!set) return std::unexpected(set.error());
  if (set->tags.size() != 1 || set->tags[0].format != TagFormat::VorbisComment) return fail("no comment");
  return set->tags[0];
}

Result<Bytes> save(const Bytes& file, const GenericTag& tag) {
  PlannedFile planned(file);
  OwnedSource source(file);
  auto type = detectFileType(source);
  if (!type || !*type) return fail("no type");
  TagSet set(**type);
  set.insert(tag);
  if (auto s = saveTags(set, planned.plan, SaveOptions{}); !s) return std::unexpected(s.error());
  return planned.bytes();
}

std::string textOf(const GenericTag& tag, Key key) {
  const std::string* text = firstTextOf(tag, key);
  return text ? *text : "<none>";
}

// The comment data of the file's comment header: vendor, then the fields.
struct Comment {
  std::string vendor;
  std::vector<std::string> fields;
  Bytes packet;
  /// The packet's bytes behind the comment list (for Vorbis, the framing
  /// bit first).
  Bytes rest;
};

Comment commentIn(const Bytes& file, T type) {
  OwnedSource source(file);
  auto headers = readOggHeaders(source, type, OggHeaderUse::Rewrite);
  EXPECT_TRUE(headers) << headers.error().message;
  Comment c;
  c.packet = headers->comment;
  ByteView body = commentOf(type, headers->comment);
  std::size_t at = 0;
  const std::uint32_t vendorLength = *body.u32le(at);
  c.vendor.assign(reinterpret_cast<const char*>(body.data()) + 4, vendorLength);
  at = 4 + vendorLength;
  const std::uint32_t count = *body.u32le(at);
  at += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = *body.u32le(at);
    c.fields.emplace_back(reinterpret_cast<const char*>(body.data()) + at + 4, n);
    at += 4 + n;
  }
  c.rest.assign(body.data() + at, body.data() + body.size());
  return c;
}

TEST(OggRead, ReadsTheCommentHeaderOfEachEncoder) {
  auto vorbis = readComment(fixture("vorbis-tags.ogg"));
  ASSERT_TRUE(vorbis) << vorbis.error().message;
  EXPECT_EQ(textOf(*vorbis, Key::TrackTitle), "Vorbis Title");
  EXPECT_EQ(textOf(*vorbis, Key::TrackArtists), "Alice, Bob");
  EXPECT_EQ(textOf(*vorbis, Key::TrackNumber), "3");
  EXPECT_EQ(textOf(*vorbis, Key::TrackTotal), "12");
  EXPECT_EQ(textOf(*vorbis, Key::Encoder).rfind("Xiph.Org libVorbis", 0), 0u) << "the vendor string";

  auto lower = readComment(fixture("vorbis-lower-case.ogg"));
  ASSERT_TRUE(lower);
  EXPECT_EQ(textOf(*lower, Key::TrackTitle), "lower title");
  EXPECT_EQ(textOf(*lower, Key::TrackNumber), "3");
  EXPECT_EQ(textOf(*lower, Key::TrackTotal), "12");
  EXPECT_EQ(textOf(*lower, Key::DiscTotal), "3");
  EXPECT_EQ(textOf(*lower, Key::Encoder), "Fixture Encoder");

  auto opus = readComment(fixture("opus-tags.opus"));
  ASSERT_TRUE(opus);
  EXPECT_EQ(textOf(*opus, Key::TrackTitle), "Opus Title");
  ASSERT_EQ(opus->pictures.size(), 1u);
  EXPECT_EQ(opus->pictures[0].pictureType, 3);
  EXPECT_EQ(opus->pictures[0].data,
            test_files::readFile(test_files::fs::path(TW_SOURCE_DIR) / "test/fixtures/images/cover.png"));

  auto speex = readComment(fixture("speex-tags.spx"));
  ASSERT_TRUE(speex);
  EXPECT_EQ(textOf(*speex, Key::TrackTitle), "Speex Title");
  // speexenc names its fields "title" and "author": the second has no key.
  EXPECT_EQ(textOf(*speex, Key::TrackArtist), "<none>");
  EXPECT_EQ(speex->items[1].key, ItemKey::other("author"));
  EXPECT_EQ(textOf(*speex, Key::TrackNumber), "7");
  EXPECT_EQ(textOf(*speex, Key::TrackTotal), "10");
}

TEST(OggRead, ReadsOnlyTheHeaderPagesAndTheRunReadAhead) {
  // The fixture's last (audio) page repeated behind it, for 256 KiB of audio.
  Bytes file = fixture("vorbis-tags.ogg");
  const auto pages = pagesOf(file);
  ASSERT_GE(pages.size(), 3u);
  const Page& last = pages.back();
  const Bytes audioPage(file.begin() + static_cast<std::ptrdiff_t>(last.offset),
                        file.begin() + static_cast<std::ptrdiff_t>(last.offset + last.header.pageLength()));
  while (file.size() < (256u << 10)) file.insert(file.end(), audioPage.begin(), audioPage.end());
  test::CountingSource source(file);
  ASSERT_TRUE(readAudioFile(source, T::Vorbis));
  // The header pages end far inside the first run read ahead, which is all
  // that is read.
  const std::uint64_t headerEnd = pages[2].offset;
  ASSERT_LT(headerEnd, OggPacketReader::kFirstReadAhead);
  EXPECT_LE(source.furthest(), OggPacketReader::kFirstReadAhead);
}

TEST(OggWrite, KeepsThePageCountAndEveryLaterPageAsItStands) {
  for (const char* name : {"vorbis-tags.ogg", "opus-tags.opus", "speex-tags.spx", "no-fields.ogg"}) {
    SCOPED_TRACE(name);
    const Bytes original = fixture(name);
    const auto before = pagesOf(original);
    OwnedSource source(original);
    const T type = **detectFileType(source);
    const auto oldHeaders = readOggHeaders(source, type, OggHeaderUse::Rewrite);
    ASSERT_TRUE(oldHeaders);

    GenericTag tag = test::textTag(TagFormat::VorbisComment,
                                   {{Key::TrackTitle, "New Title"}, {Key::TrackNumber, "4"}, {Key::Comment, "é"}});
    PlannedFile planned(original);
    TagSet set(type);
    set.insert(tag);
    ASSERT_TRUE(saveTags(set, planned.plan, SaveOptions{}));
    const Bytes out = planned.bytes();
    expectSoundPaging(out, original);

    // Only the header pages were replaced: the plan keeps the rest as pieces
    // of the source, and the later pages are the same bytes.
    OwnedSource written(out);
    const auto headers = readOggHeaders(written, type, OggHeaderUse::Rewrite);
    ASSERT_TRUE(headers) << headers.error().message;
    EXPECT_EQ(headers->pageCount, oldHeaders->pageCount);
    EXPECT_EQ(headers->setup, oldHeaders->setup) << "the setup header is kept byte for byte";
    const std::uint64_t tail = original.size() - oldHeaders->pagesEnd;
    EXPECT_TRUE(std::equal(out.end() - static_cast<std::ptrdiff_t>(tail), out.end(),
                           original.end() - static_cast<std::ptrdiff_t>(tail)));
    std::uint64_t fromSource = 0;
    for (const auto& piece : planned.plan.pieces())
      if (piece.fromSource()) fromSource += piece.length;
    EXPECT_GE(fromSource, original.size() - (oldHeaders->pagesEnd - oldHeaders->pagesStart));

    const Comment comment = commentIn(out, type);
    EXPECT_EQ(comment.vendor, commentIn(original, type).vendor);
    EXPECT_EQ(comment.fields, (std::vector<std::string>{"TITLE=New Title", "TRACKNUMBER=4", "COMMENT=é"}));
    // A shorter comment keeps the header pages' length with zero padding
    // (for Vorbis behind the framing bit): the file is written in place.
    // no-fields.ogg has no room for the longer one, which moves the audio.
    Bytes padding = comment.rest;
    if (type == T::Vorbis) {
      ASSERT_FALSE(padding.empty());
      EXPECT_EQ(padding.front(), 1) << "framing bit";
      padding.erase(padding.begin());
    }
    EXPECT_EQ(padding, Bytes(padding.size(), 0));
    if (std::string_view(name) != "no-fields.ogg") {
      EXPECT_EQ(out.size(), original.size());
      EXPECT_EQ(headers->pagesEnd, oldHeaders->pagesEnd);
      EXPECT_FALSE(padding.empty());
    } else {
      EXPECT_TRUE(padding.empty());
    }

    // Saving what is read back changes nothing (once the vendor string has
    // become an ENCODER field).
    auto settled = save(out, *readComment(out));
    ASSERT_TRUE(settled);
    PlannedFile again(*settled);
    TagSet same(type);
    same.insert(*readComment(*settled));
    ASSERT_TRUE(saveTags(same, again.plan, SaveOptions{}));
    EXPECT_FALSE(again.plan.changed());
  }
}

TEST(OggWrite, ClearingLeavesTheVendorAndNoFields) {
  for (const auto& [name, type] : {std::pair{"vorbis-tags.ogg", T::Vorbis}, std::pair{"opus-tags.opus", T::Opus},
                                   std::pair{"speex-tags.spx", T::Speex}}) {
    SCOPED_TRACE(name);
    const Bytes original = fixture(name);
    auto out = save(original, GenericTag(TagFormat::VorbisComment));
    ASSERT_TRUE(out) << out.error().message;
    expectSoundPaging(*out, original);
    const Comment comment = commentIn(*out, type);
    EXPECT_EQ(comment.vendor, commentIn(original, type).vendor);
    EXPECT_TRUE(comment.fields.empty());
    // The room stays, as zero padding behind the list.
    EXPECT_EQ(out->size(), original.size());
    const std::size_t framing = type == T::Vorbis ? 1 : 0;
    ASSERT_GT(comment.rest.size(), framing);
    if (framing == 1) {
      EXPECT_EQ(comment.rest[0], 1);
    }
    EXPECT_EQ(Bytes(comment.rest.begin() + framing, comment.rest.end()), Bytes(comment.rest.size() - framing, 0));
  }
}

TEST(OggWrite, AGrowingCommentUsesThePaddingThereAndTheRoomRuleHolds) {
  // A comment header of 40 KB behind the packet's comment list, the room a
  // tagger leaves: a longer comment takes from it and the file keeps its
  // length; one more than 64 KiB shorter than the room gives it up.
  for (const auto& [name, type] : {std::pair{"vorbis-tags.ogg", T::Vorbis}, std::pair{"opus-tags.opus", T::Opus},
                                   std::pair{"speex-tags.spx", T::Speex}}) {
    SCOPED_TRACE(name);
    const Bytes original = fixture(name);
    auto padded = save(original, test::tagWithTitle(TagFormat::VorbisComment, std::string(40000, 'p')));
    ASSERT_TRUE(padded);
    auto roomy = save(*padded, test::tagWithTitle(TagFormat::VorbisComment, "short"));
    ASSERT_TRUE(roomy);
    ASSERT_EQ(roomy->size(), padded->size());
    expectSoundPaging(*roomy, original);

    const std::string longer(20000, 'g');
    auto grown = save(*roomy, test::tagWithTitle(TagFormat::VorbisComment, longer));
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->size(), roomy->size()) << "the padding made up the growth";
    expectSoundPaging(*grown, original);
    EXPECT_EQ(textOf(*readComment(*grown), Key::TrackTitle), longer);
    EXPECT_EQ(commentIn(*grown, type).fields, (std::vector<std::string>{"TITLE=" + longer}));

    // The 40 KB of padding plus what a 100 KB title leaves when it goes is
    // more than the padding grows by: the room is given up.
    auto big = save(original, test::tagWithTitle(TagFormat::VorbisComment, std::string(100000, 'b')));
    ASSERT_TRUE(big);
    auto shrunk = save(*big, test::tagWithTitle(TagFormat::VorbisComment, "s"));
    ASSERT_TRUE(shrunk);
    EXPECT_LT(shrunk->size() + 60000, big->size());
    expectSoundPaging(*shrunk, original);
    Bytes rest = commentIn(*shrunk, type).rest;
    EXPECT_EQ(rest.size(), type == T::Vorbis ? 1u : 0u);
  }
}

TEST(OggWrite, LowerCaseNamesAndTheEncoderRule) {
  // Saving what was read: names as the identifier table has them, the track
  // number "03/12" as it was, the alias under its table name, ENCODER as it was.
  const Bytes lower = fixture("vorbis-lower-case.ogg");
  auto out = save(lower, *readComment(lower));
  ASSERT_TRUE(out);
  EXPECT_EQ(commentIn(*out, T::Vorbis).fields,
            (std::vector<std::string>{"TITLE=lower title", "ARTIST=lower artist", "TRACKNUMBER=03/12",
                                      "DISCNUMBER=2", "DISCTOTAL=3", "ENCODER=Fixture Encoder"}));

  // Without an ENCODER field the vendor string becomes one.
  const Bytes plain = fixture("vorbis-tags.ogg");
  auto saved = save(plain, *readComment(plain));
  ASSERT_TRUE(saved);
  const Comment comment = commentIn(*saved, T::Vorbis);
  EXPECT_EQ(comment.fields.back(), "ENCODER=" + comment.vendor);
}

// A Vorbis stream built here: identification page, comment and setup pages,
// then `audioPages` pages of one 4000-byte packet each, the last one ending
// the stream.
Bytes syntheticVorbis(std::size_t audioPages, std::size_t commentPages = 1, std::size_t fieldLength = 0) {
  Bytes id = asBytes("\x01vorbis");
  id.resize(30, 0);
  Bytes comment = asBytes("\x03vorbis");
  for (std::uint8_t b : Bytes{3, 0, 0, 0, 'v', 'e', 'n', 0, 0, 0}) comment.push_back(b);
  comment.push_back(fieldLength > 0 ? 1 : 0);
  if (fieldLength > 0) {
    const auto n = static_cast<std::uint32_t>(fieldLength + 2);
    for (int i = 0; i < 4; ++i) comment.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    comment.push_back('X');
    comment.push_back('=');
    comment.insert(comment.end(), fieldLength, 'y');
  }
  comment.push_back(1);
  Bytes setup = asBytes("\x05vorbis");
  setup.resize(3000, 0x55);
  const ByteSpan idPacket[] = {id};
  Bytes file = renderOggPages(idPacket, 1, {9, 0, 0, 0});
  file[5] = kOggFirstPage;
  const auto crc = oggPageCrc(file);
  for (std::size_t i = 0; i < 4; ++i) file[kOggCrcOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  const ByteSpan headers[] = {comment, setup};
  const Bytes headerPages = renderOggPages(headers, commentPages, {9, 1, 0, 0});
  file.insert(file.end(), headerPages.begin(), headerPages.end());
  for (std::size_t i = 0; i < audioPages; ++i) {
    Bytes audio(4000, static_cast<std::uint8_t>(i));
    const ByteSpan packet[] = {audio};
    const Bytes page = renderOggPages(packet, 1,
                                      {9, static_cast<std::uint32_t>(1 + commentPages + i), 1000 * (i + 1),
                                       i + 1 == audioPages ? kOggLastPage : std::uint8_t{0}});
    file.insert(file.end(), page.begin(), page.end());
  }
  return file;
}

TEST(OggWrite, MorePagesRenumberTheLaterOnesFieldByField) {
  const Bytes original = syntheticVorbis(50);
  GenericTag big = test::tagWithTitle(TagFormat::VorbisComment, "Big");
  TagPicture cover;
  cover.pictureType = 3;
  cover.mimeType = PictureMimeType::fromText("image/png");
  cover.data.assign(300000, 0xAB);
  big.pictures.push_back(cover);

  test::CountingSource source(original);
  EditPlan plan(source);
  TagSet set(T::Vorbis);
  set.insert(big);
  ASSERT_TRUE(saveTags(set, plan, SaveOptions{}));
  // The page bodies were never read: only the header pages and each later
  // page's header and segment table.
  EXPECT_LT(source.bytesRead(), 3 * 4096 + 50 * (kOggPageHeaderSize + kOggMaxSegments) * 3);
  const Bytes out = *plan.render();
  expectSoundPaging(out, original);
  // Each later page differs from the source in its sequence and CRC fields
  // alone.
  std::size_t newPieces = 0;
  for (const auto& piece : plan.pieces())
    if (!piece.fromSource()) {
      ++newPieces;
      if (piece.length > 8) {
        EXPECT_GT(piece.length, 300000u);
      }
    }
  EXPECT_LE(newPieces, 51u);

  auto back = readComment(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->pictures.size(), 1u);
  EXPECT_EQ(back->pictures[0].data, cover.data);

  // Taking the cover out again keeps the page count (as many small pages),
  // so nothing later is renumbered.
  auto small = save(out, test::tagWithTitle(TagFormat::VorbisComment, "Small"));
  ASSERT_TRUE(small);
  expectSoundPaging(*small, original);
  EXPECT_EQ(pagesOf(*small).size(), pagesOf(out).size());
  EXPECT_TRUE(std::equal(small->end() - 50 * 4031, small->end(), out.end() - 50 * 4031));

  // Fewer segments than pages: back to as few pages as they fit in.
  // (A field of more than 64 KiB, so that its room is not kept.)
  const Bytes spread = syntheticVorbis(5, 300, 70000);
  auto packed = save(spread, GenericTag(TagFormat::VorbisComment));
  ASSERT_TRUE(packed);
  expectSoundPaging(*packed, spread);
  EXPECT_EQ(pagesOf(*packed).size(), 1u + 1 + 5);
}

TEST(OggWrite, ADamagedLaterPageStaysDamagedAndABrokenHeaderPageIsRewritten) {
  Bytes original = syntheticVorbis(3);
  auto pages = pagesOf(original);
  original[pages[3].offset + kOggCrcOffset] ^= 0x40;  // an audio page
  original[pages[1].offset + kOggCrcOffset] ^= 0x01;  // the comment page
  ASSERT_TRUE(readComment(original)) << "CRCs are not checked on reading";

  GenericTag big = test::tagWithTitle(TagFormat::VorbisComment, std::string(70000, 'x'));
  auto out = save(original, big);
  ASSERT_TRUE(out);
  std::size_t at = 0;
  std::vector<bool> sound;
  while (at < out->size()) {
    auto page = parseOggPageHeader(ByteView(ByteSpan(*out).subspan(at)));
    ASSERT_TRUE(page);
    sound.push_back(page->crc == oggPageCrc(ByteSpan(*out).subspan(at, page->pageLength())));
    at += page->pageLength();
  }
  // Identification, two comment pages, then the second audio page damaged.
  EXPECT_EQ(sound, (std::vector<bool>{true, true, true, true, false, true}));
}

TEST(OggBadInput, FailsWithTheTextsAndReadsNothingThatIsNotThere) {
  const Bytes vorbis = fixture("vorbis-tags.ogg");
  const auto pages = pagesOf(vorbis);

  Bytes idOnly(vorbis.begin(), vorbis.begin() + static_cast<std::ptrdiff_t>(pages[1].offset));
  idOnly[5] |= kOggLastPage;
  Bytes wrongId = vorbis;
  wrongId[pages[0].offset + 28] = 0x05;  // a setup packet where the identification header goes
  Bytes noCommentPrefix = vorbis;
  noCommentPrefix[pages[1].offset + pages[1].header.headerLength() + 1] = 'X';
  // The field count of the comment past the end of the packet.
  Bytes hugeCount = vorbis;
  {
    const std::size_t body = pages[1].offset + pages[1].header.headerLength() + 7;
    const std::uint32_t vendor = *ByteView(hugeCount).u32le(body);
    for (std::size_t i = 0; i < 4; ++i) hugeCount[body + 4 + vendor + i] = 0xFF;
  }
  Bytes cut(vorbis.begin(), vorbis.begin() + static_cast<std::ptrdiff_t>(pages[1].offset + 100));
  Bytes badVersion = vorbis;
  badVersion[pages[1].offset + 4] = 1;

  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"no comment packet", idOnly, kExpectedMetadataPacket},
      {"comment packet without its prefix", noCommentPrefix, kExpectedMetadataPacket},
      {"comment count larger than the packet", hugeCount, errors::kSizeMismatch},
      {"cut in the comment page", cut, ogg_errors::kTooLittleData},
      {"second page of version 1", badVersion, ogg_errors::kBadVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CountingSource source(c.bytes);
    auto r = readAudioFile(source, T::Vorbis);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_LE(source.furthest(), c.bytes.size());
    PlannedFile planned(c.bytes);
    TagSet set(T::Vorbis);
    set.insert(test::tagWithTitle(TagFormat::VorbisComment, "x"));
    // A failing write records nothing. (A save may replace a comment it
    // cannot read: it needs only the vendor string.)
    if (!saveTags(set, planned.plan, SaveOptions{})) {
      EXPECT_FALSE(planned.plan.changed());
    }
  }

  // An identification header of another codec: the container's own text.
  OwnedSource wrong(wrongId);
  auto r = readAudioFile(wrong, T::Vorbis);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Vorbis: File missing magic signature");
  const Bytes opus = fixture("opus-tags.opus");
  OwnedSource asSpeex(opus);
  r = readAudioFile(asSpeex, T::Speex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Speex: File missing magic signature");
}

}  // namespace
}  // namespace tw
