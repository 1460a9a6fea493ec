/*
 * Builds Ogg files in memory with renderOggPages and checks them through the page parser, the
 * packet reader and the CRC routines, so that writer and readers are held against each other.
 * Patterned packets go through pagesOf into one byte string, which walk splits into page headers
 * and OggPacketReader turns back into packets. The CRC tests compare the fast paths with a known
 * check value, a bit-by-bit loop and a full recomputation. Damaged inputs are rendered pages that
 * have been cut or had single bytes patched, and they must fail with exact error texts.
 */
#include "metadata/containers/ogg/ogg_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string_view>

#include "metadata/core/crc32.h"

namespace tw {
namespace {

// A source over bytes in memory.
class TestSource final : public ByteSource {
 public:
  explicit TestSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status readInto(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // A range that does not fit fails as a whole; nothing is copied in part.
    if (!has(offset, out.size())) return fail(errors::kFillWholeBuffer);
    // An empty vector may hand out a null pointer, which memcpy must not get even for a length of
    // zero.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }

 private:
  Bytes bytes_;
};

// The step of 7 shares no factor with 256, so the values repeat only after 256 bytes. Neighbouring
// 255-byte segments therefore differ, and swapped segments show up in a comparison. Seed 3 gives
// 3, 10, 17 and so on.
Bytes patterned(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Lays each packet list out in as few pages as it takes.
Bytes pagesOf(std::vector<Bytes> packets, std::uint32_t serial, std::uint32_t firstSequence, std::uint8_t lastFlags = 0,
              std::uint64_t pageCount = 0) {
  std::vector<ByteSpan> spans(packets.begin(), packets.end());
  std::uint64_t segments = 0;
  for (const Bytes& p : packets) segments += oggSegmentsFor(p.size());
  // A page count of 0 asks for the fewest pages. A page holds at most 255 segments, so the
  // division rounds up: 276 segments give 530 / 255 = 2 pages.
  if (pageCount == 0) pageCount = (segments + 254) / 255;
  return renderOggPages(spans, pageCount, {serial, firstSequence, 0, lastFlags});
}

struct PageAt {
  std::size_t offset;
  OggPageHeader header;
};

// Finds each page from the length of the one before. At a bad header it records a failure and
// returns the pages found so far.
std::vector<PageAt> walk(const Bytes& file) {
  std::vector<PageAt> pages;
  for (std::size_t at = 0; at < file.size();) {
    auto page = parseOggPageHeader(ByteView(ByteSpan(file).subspan(at)));
    EXPECT_TRUE(page) << page.error().message;
    // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned, so
    // the loop has to stop by hand before the missing header is used.
    if (!page) break;
    pages.push_back({at, *page});
    at += page->pageLength();
  }
  return pages;
}

TEST(OggCrc, MatchesTheCheckValueAndCountsZerosInLogarithmicSteps) {
  constexpr std::string_view kCheck = "123456789";
  const ByteSpan check(reinterpret_cast<const std::uint8_t*>(kCheck.data()), kCheck.size());
  // CRC-32/POSIX has the same polynomial, no reflection and initial value 0,
  // and a final exclusive-or that the Ogg form leaves out.
  EXPECT_EQ(crc32Ogg(check), 0x765E7680u ^ 0xFFFFFFFFu);
  // The result for the first four bytes is the starting value for the other five, which must equal
  // one pass over all nine.
  EXPECT_EQ(crc32Ogg(check.subspan(4), crc32Ogg(check.first(4))), crc32Ogg(check));

  for (std::size_t n : {0u, 1u, 3u, 255u, 4096u, 65025u, 100003u}) {
    const Bytes zeros(n, 0);
    // The start must not be zero: a zero register stays zero over zero bytes, so a routine that
    // did nothing would pass too.
    const std::uint32_t start = crc32Ogg(check);
    EXPECT_EQ(crc32OggAppendZeros(start, n), crc32Ogg(zeros, start)) << n;
  }
}

TEST(OggCrc, EightBytesAtATimeMatchABitwiseReference) {
  // The register shifted one bit at a time, straight from the polynomial.
  const auto bitwise = [](ByteSpan data, std::uint32_t crc) {
    for (std::uint8_t byte : data) {
      // Without reflection the highest bit goes first, so each byte enters at the top of the
      // register.
      crc ^= std::uint32_t{byte} << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  };
  std::mt19937 random(11);
  Bytes data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  // Lengths on both sides of multiples of eight exercise the leftover bytes, and the offsets below
  // shift where the data starts.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4999u, 5000u}) {
    for (std::size_t from : {0u, 1u, 3u}) {
      // Otherwise n - from would wrap around to a huge length.
      if (from > n) continue;
      const ByteSpan part = ByteSpan(data).subspan(from, n - from);
      EXPECT_EQ(crc32Ogg(part), bitwise(part, 0)) << n << " " << from;
      EXPECT_EQ(crc32Ogg(part, 0xDEADBEEFu), bitwise(part, 0xDEADBEEFu)) << n << " " << from;
    }
  }
}

TEST(OggCrc, RenumberingUpdatesTheCrcWithoutReadingThePage) {
  // 5000 bytes take 20 segments and so one page, which lets file.size() serve as the page length
  // below.
  Bytes file = pagesOf({patterned(5000, 3)}, 0x1234, 7);
  ASSERT_EQ(oggPageCrc(file), ByteView(file).u32le(kOggCrcOffset));

  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    const std::uint32_t oldSequence = *ByteView(file).u32le(kOggSequenceOffset);
    const std::uint32_t oldCrc = *ByteView(file).u32le(kOggCrcOffset);
    const std::uint32_t newSequence = random();
    for (std::size_t i = 0; i < 4; ++i)
      file[kOggSequenceOffset + i] = static_cast<std::uint8_t>(newSequence >> (8 * i));
    const std::uint32_t updated = renumberedPageCrc(oldCrc, oldSequence, newSequence, file.size());
    // The file already holds the new sequence number but still the old CRC, so this also needs
    // oggPageCrc to leave the stored CRC field out of its sum.
    ASSERT_EQ(updated, oggPageCrc(file));
    // Storing the result makes it the old CRC of the next round, so the updates are chained twenty
    // times.
    for (std::size_t i = 0; i < 4; ++i) file[kOggCrcOffset + i] = static_cast<std::uint8_t>(updated >> (8 * i));
  }
  // A damaged page stays exactly as damaged.
  const std::uint32_t right = oggPageCrc(file);
  // An error pattern in the old CRC must come out unchanged in the new one, so renumbering cannot
  // make a damaged page look whole.
  EXPECT_EQ(renumberedPageCrc(right ^ 0x00F0000Fu, 1, 2, file.size()) ^ renumberedPageCrc(right, 1, 2, file.size()),
            0x00F0000Fu);
}

TEST(OggPageHeader, ReadsTheFieldsAndFailsWithThePagingTexts) {
  // 600 bytes lace as 255 + 255 + 90, so the page is 27 fixed bytes, 3 lacing values and the body:
  // 630 bytes. Cutting at 26 loses the last fixed byte, and cutting at 29 loses the last lacing
  // value.
  const Bytes file = pagesOf({patterned(600, 1)}, 0xA1B2C3D4, 9, kOggLastPage);
  auto page = parseOggPageHeader(file);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->serial, 0xA1B2C3D4u);
  EXPECT_EQ(page->sequence, 9u);
  EXPECT_EQ(page->granulePosition, 0u);
  EXPECT_TRUE(page->lastPage());
  EXPECT_FALSE(page->continued());
  EXPECT_EQ(page->segmentCount, 3);
  EXPECT_EQ(page->bodyLength(), 600u);
  EXPECT_EQ(page->pageLength(), file.size());

  Bytes badMagic = file;
  badMagic[3] = 'X';
  Bytes badVersion = file;
  badVersion[4] = 1;
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"shorter than the fixed header", Bytes(file.begin(), file.begin() + 26), ogg_errors::kTooLittleData},
      {"segment table cut", Bytes(file.begin(), file.begin() + 29), ogg_errors::kTooLittleData},
      {"no OggS", badMagic, ogg_errors::kMissingMagic},
      {"version 1", badVersion, ogg_errors::kBadVersion},
  };
  for (const auto& c : cases) {
    auto r = parseOggPageHeader(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(OggPaging, LaysPacketsIntoEvenPagesAndReadsThemBack) {
  // Sizes around the lacing edges: empty, exactly one and two full segments,
  // and a packet longer than one page can hold.
  const std::vector<Bytes> packets = {Bytes{}, patterned(255, 1), patterned(510, 2), patterned(300, 3),
                                      patterned(70000, 4)};
  std::uint64_t segments = 0;
  for (const Bytes& p : packets) segments += oggSegmentsFor(p.size());
  // A packet ends with a lacing value below 255, so n bytes take n / 255 + 1 segments, and exact
  // multiples get an extra 0. 70000 is 274 full segments and 130 bytes, hence 275. The sum is 283.
  ASSERT_EQ(segments, 1u + 2 + 3 + 2 + 275);

  // Two pages are the fewest that hold 283 segments, and the last count puts one segment on each
  // page. With 40 pages an even split means 7 or 8 segments each.
  for (std::uint64_t pageCount : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{40}, segments}) {
    const Bytes file = pagesOf(packets, 77, 1, kOggLastPage, pageCount);
    const auto pages = walk(file);
    ASSERT_EQ(pages.size(), pageCount);
    std::size_t fewest = 255, most = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const OggPageHeader& h = pages[i].header;
      EXPECT_EQ(h.sequence, 1 + i);
      EXPECT_EQ(h.serial, 77u);
      EXPECT_EQ(h.crc, oggPageCrc(ByteSpan(file).subspan(pages[i].offset, h.pageLength())));
      EXPECT_EQ(h.lastPage(), i + 1 == pages.size());
      const bool packetEnds = std::any_of(h.segments().begin(), h.segments().end(), [](auto l) { return l < 255; });
      // A page on which no packet ends has no position to give and carries the special value
      // instead.
      EXPECT_EQ(h.granulePosition, packetEnds ? 0 : kOggNoGranule) << i;
      if (i > 0) {
        const auto before = pages[i - 1].header.segments();
        // A last lacing value of 255 means the packet goes on, so the next page must carry the
        // continued flag, and only then.
        EXPECT_EQ(h.continued(), before.back() == 255) << i;
      }
      fewest = std::min<std::size_t>(fewest, h.segmentCount);
      most = std::max<std::size_t>(most, h.segmentCount);
    }
    EXPECT_LE(most - fewest, 1u) << pageCount;

    TestSource source(file);
    OggPacketReader reader(source, 0, 77, 1 << 20);
    for (const Bytes& expected : packets) {
      auto packet = reader.next();
      ASSERT_TRUE(packet) << packet.error().message;
      // The outer result tells failure from success; the inner one is empty once the stream has
      // ended, as checked after the loop.
      ASSERT_TRUE(*packet);
      EXPECT_EQ((*packet)->data, expected);
    }
    auto end = reader.next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
    EXPECT_EQ(reader.pagesRead(), pageCount);
  }
}

TEST(OggPacketReader, PassesOverOtherStreamsAndTellsWherePacketsEnd) {
  const Bytes first = pagesOf({patterned(40, 1)}, 5, 0);
  const Bytes foreign = pagesOf({patterned(90, 2)}, 6, 0);
  // Sequence numbers count per stream: serial 5 runs 0, then 1 and 2 here, then 3 and 4, and the
  // foreign page does not take a number from it.
  const Bytes second = pagesOf({patterned(300, 3), patterned(20, 4)}, 5, 1, 0, 2);
  const Bytes last = pagesOf({patterned(10, 5)}, 5, 3, kOggLastPage);
  const Bytes afterEnd = pagesOf({patterned(10, 6)}, 5, 4);
  const Bytes file = concat({first, foreign, second, last, afterEnd});
  TestSource source(file);
  OggPacketReader reader(source, 0, 5, 1000);

  auto p1 = reader.next();
  ASSERT_TRUE(p1 && *p1);
  EXPECT_EQ((*p1)->pageEnd, first.size());
  EXPECT_TRUE((*p1)->endsPage);
  auto p2 = reader.next();
  ASSERT_TRUE(p2 && *p2);
  EXPECT_EQ((*p2)->data, patterned(300, 3));
  // The packet starts on the page after the foreign one, so the offset counts the foreign bytes
  // although they were passed over.
  EXPECT_EQ((*p2)->firstPageOffset, first.size() + foreign.size());
  auto p3 = reader.next();
  ASSERT_TRUE(p3 && *p3);
  EXPECT_EQ((*p3)->pageEnd, first.size() + foreign.size() + second.size());
  EXPECT_TRUE((*p3)->endsPage);
  EXPECT_EQ(reader.foreignPages(), 1u);
  auto p4 = reader.next();
  ASSERT_TRUE(p4 && *p4);
  // The end-of-stream page ends the stream even when more pages follow.
  auto end = reader.next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(OggPacketReader, RefusesDamagedStreamsBeforeReadingWhatIsNotThere) {
  const Bytes page = pagesOf({patterned(1000, 1)}, 5, 0);
  Bytes noSegments = pagesOf({Bytes{}}, 5, 0);
  // Byte 26 is the segment count. Dropping the single lacing value as well leaves a bare header of
  // 27 bytes that agrees with its count of zero.
  noSegments[26] = 0;
  noSegments.pop_back();
  const Bytes unfinished = pagesOf({patterned(255, 2)}, 5, 0, 0, 1);  // ends in a 0 lacing value
  Bytes cutPacket(unfinished.begin(), unfinished.end());
  cutPacket[26] = 1;  // only the full segment: the packet goes on past the end
  // Byte 28 is the second lacing value, the 0 that ended the packet. Removing it keeps the 255
  // body bytes directly behind the shortened table.
  cutPacket.erase(cutPacket.begin() + 28);

  const struct {
    const char* name;
    Bytes bytes;
    std::uint64_t cap;
    const char* message;
  } cases[] = {
      {"page body past the end", Bytes(page.begin(), page.end() - 1), 1 << 20, ogg_errors::kTooLittleData},
      {"header cut", Bytes(page.begin(), page.begin() + 20), 1 << 20, ogg_errors::kTooLittleData},
      {"packet over the cap", page, 999, errors::kTooMuchData},
      {"page without segments", noSegments, 1 << 20, ogg_errors::kNoSegments},
      {"packet cut by the end", cutPacket, 1 << 20, ogg_errors::kTooLittleData},
      {"garbage", Bytes(40, 'x'), 1 << 20, ogg_errors::kMissingMagic},
  };
  // The first call to next must already fail. The cap of 999 is one byte below the packet's 1000.
  for (const auto& c : cases) {
    TestSource source(c.bytes);
    OggPacketReader reader(source, 0, 5, c.cap);
    auto r = reader.next();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // Exactly at the cap is fine.
  TestSource source(page);
  OggPacketReader reader(source, 0, 5, 1000);
  auto r = reader.next();
  ASSERT_TRUE(r && *r);
}

}  // namespace
}  // namespace tw
