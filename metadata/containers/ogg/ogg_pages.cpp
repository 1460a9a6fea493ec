/*
 * Parses, writes and renumbers Ogg pages and joins their segments into packets. Reading runs from
 * OggPacketReader::next through loadPage to bytesAt: next gathers lacing values, loadPage moves on
 * to the next page of the wanted stream, and bytesAt serves both from one read-ahead window.
 * Writing goes the other way in renderOggPages, which spreads packets over a given number of pages
 * and then fills in the CRCs. renumberOggPages is for the pages behind such a rewrite and works
 * out new sequence and CRC fields from page headers alone.
 */
#include "metadata/containers/ogg/ogg_pages.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "metadata/core/byte_writer.h"
#include "metadata/core/crc32.h"

namespace tw {

std::size_t OggPageHeader::bodyLength() const {
  const auto s = segments();
  return std::accumulate(s.begin(), s.end(), std::size_t{0});
}

Result<OggPageHeader> parseOggPageHeader(ByteView bytes) {
  if (bytes.size() < kOggPageHeaderSize) return fail(ErrorKind::Damaged, ogg_errors::kTooLittleData);
  if (!bytes.startsWith(0, "OggS")) return fail(ErrorKind::Damaged, ogg_errors::kMissingMagic);
  if (*bytes.u8(4) != 0) return fail(ErrorKind::Damaged, ogg_errors::kBadVersion);
  OggPageHeader page;
  page.headerType = *bytes.u8(5);
  page.granulePosition = *bytes.u64le(6);
  page.serial = *bytes.u32le(14);
  page.sequence = *bytes.u32le(kOggSequenceOffset);
  page.crc = *bytes.u32le(kOggCrcOffset);
  page.segmentCount = *bytes.u8(26);
  const auto table = bytes.sub(kOggPageHeaderSize, page.segmentCount);
  if (!table) return fail(ErrorKind::Damaged, ogg_errors::kTooLittleData);
  std::copy(table->span().begin(), table->span().end(), page.lacing.begin());
  return page;
}

std::uint32_t oggPageCrc(ByteSpan page) {
  static constexpr std::uint8_t kZeros[4] = {0, 0, 0, 0};
  if (page.size() < kOggCrcOffset + 4) return crc32Ogg(page);
  // The CRC is defined over the page with its own field zeroed, so four zeros are fed in place of
  // the stored bytes, without a copy of the page.
  std::uint32_t crc = crc32Ogg(page.first(kOggCrcOffset));
  crc = crc32Ogg(kZeros, crc);
  return crc32Ogg(page.subspan(kOggCrcOffset + 4), crc);
}

std::uint32_t renumberedPageCrc(std::uint32_t crc, std::uint32_t oldSequence, std::uint32_t newSequence,
                                std::uint64_t pageLength) {
  // The old and the new page differ only in the sequence field, so their CRCs
  // differ by the CRC of a page that is zero apart from old XOR new there.
  const std::uint32_t diff = oldSequence ^ newSequence;
  const std::uint8_t field[4] = {static_cast<std::uint8_t>(diff), static_cast<std::uint8_t>(diff >> 8),
                                 static_cast<std::uint8_t>(diff >> 16), static_cast<std::uint8_t>(diff >> 24)};
  // The CRC field comes right behind the sequence, so a 100-byte page has 100 - 22 = 78 bytes
  // after the changed ones. The zeros in front need no step, as the Ogg CRC starts at 0 and zeros
  // leave it there.
  const std::uint64_t after = pageLength > kOggCrcOffset ? pageLength - kOggCrcOffset : 0;
  return crc ^ crc32OggAppendZeros(crc32Ogg(field), after);
}

// A packet ends with a lacing value below 255, so one of 510 bytes takes three (255, 255, 0) and
// an empty one still takes one.
std::uint64_t oggSegmentsFor(std::uint64_t n) { return n / 255 + 1; }

Bytes renderOggPages(std::span<const ByteSpan> packets, std::uint64_t pageCount, const OggPagingInfo& info) {
  std::uint64_t total = 0;
  for (ByteSpan p : packets) total += oggSegmentsFor(p.size());
  if (pageCount == 0 || total == 0) return {};
  // No page may be left without a segment. In the other direction the caller must ask for enough
  // pages: `lacing` below has room for kOggMaxSegments per page.
  pageCount = std::min(pageCount, total);

  std::size_t bytesTotal = 0;
  for (ByteSpan p : packets) bytesTotal += p.size();
  ByteWriter out(bytesTotal + static_cast<std::size_t>(pageCount) * kOggPageHeaderSize + total);

  std::size_t packet = 0;  // packet of the next segment
  std::size_t within = 0;  // offset of the next segment in that packet
  // 10 segments on 4 pages give base 2 and extra 2, so the pages take 3, 3, 2 and 2.
  const std::uint64_t base = total / pageCount, extra = total % pageCount;
  std::vector<std::size_t> starts;  // of each page in `out`
  starts.reserve(static_cast<std::size_t>(pageCount));
  for (std::uint64_t index = 0; index < pageCount; ++index) {
    const auto segments = static_cast<std::size_t>(base + (index < extra ? 1 : 0));
    const bool continued = within != 0;
    // Lace first: the header needs to know whether a packet ends here.
    std::array<std::uint8_t, kOggMaxSegments> lacing{};
    const std::size_t firstPacket = packet, firstWithin = within;
    bool packetEnds = false;
    for (std::size_t s = 0; s < segments; ++s) {
      // After a last full segment nothing is left, which gives n = 0 and so the closing zero
      // value.
      const std::size_t n = std::min<std::size_t>(255, packets[packet].size() - within);
      lacing[s] = static_cast<std::uint8_t>(n);
      if (n < 255) {
        packetEnds = true;
        ++packet;
        within = 0;
      } else {
        within += n;
      }
    }
    std::uint8_t flags = continued ? kOggContinued : 0;
    if (index + 1 == pageCount) flags |= info.lastPageFlags;
    // A granule position belongs to a packet that ends on the page; where none does, the page
    // carries the marker for no position.
    const std::uint64_t granule = packetEnds ? info.granulePosition : kOggNoGranule;

    // Laid out in place; the CRCs are filled in once every page is there.
    starts.push_back(out.size());
    out.text("OggS").u8(0).u8(flags);
    out.u32le(static_cast<std::uint32_t>(granule)).u32le(static_cast<std::uint32_t>(granule >> 32));
    out.u32le(info.serial).u32le(info.firstSequence + static_cast<std::uint32_t>(index)).u32le(0);
    out.u8(static_cast<std::uint8_t>(segments)).bytes(std::span(lacing).first(segments));
    std::size_t p = firstPacket, w = firstWithin;
    for (std::size_t s = 0; s < segments; ++s) {
      out.bytes(packets[p].subspan(w, lacing[s]));
      if (lacing[s] < 255) {
        ++p;
        w = 0;
      } else {
        w += lacing[s];
      }
    }
  }
  Bytes pages = out.take();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : pages.size();
    const std::uint32_t crc = oggPageCrc(ByteSpan(pages).subspan(starts[i], end - starts[i]));
    for (std::size_t b = 0; b < 4; ++b) pages[starts[i] + kOggCrcOffset + b] = static_cast<std::uint8_t>(crc >> (8 * b));
  }
  return pages;
}

Result<std::vector<OggRenumbering>> renumberOggPages(const ByteSource& source, std::uint64_t offset,
                                                     std::uint32_t serial, std::uint32_t firstSequence) {
  std::vector<OggRenumbering> out;
  std::uint32_t sequence = firstSequence;
  std::array<std::uint8_t, kOggPageHeaderSize + kOggMaxSegments> head{};
  for (std::uint64_t walked = 0; offset < source.size(); ++walked) {
    if (walked == kMaxRenumberedPages) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), source.size() - offset));
    if (auto s = source.readInto(offset, std::span(head).first(n)); !s) return std::unexpected(s.error());
    auto page = parseOggPageHeader(ByteView(ByteSpan(head).first(n)));
    // Whatever is no whole page ends the walk without an error, and the entries found so far are
    // still returned.
    if (!page || !source.has(offset, page->pageLength())) break;
    // Pages of other streams are passed over without using up a number, and a page that already
    // has its number gets no entry.
    if (page->serial == serial) {
      if (page->sequence != sequence) {
        const std::uint32_t crc = renumberedPageCrc(page->crc, page->sequence, sequence, page->pageLength());
        OggRenumbering entry{offset, {}};
        for (std::size_t i = 0; i < 4; ++i) {
          entry.field[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
          entry.field[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        out.push_back(entry);
      }
      ++sequence;
      if (page->lastPage()) break;
    }
    offset += page->pageLength();
  }
  return out;
}

Result<ByteView> OggPacketReader::bytesAt(std::uint64_t offset, std::size_t n) {
  // Checked by subtraction, so large offsets cannot wrap. The result may point into `scratch_`, so
  // use it before the next call, which may refill it.
  if (offset < aheadAt_ || offset - aheadAt_ > ahead_.size() || n > ahead_.size() - (offset - aheadAt_)) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(nextAhead_, n), source_.size() - offset));
    auto run = source_.view(offset, length, scratch_);
    if (!run) return std::unexpected(run.error());
    ahead_ = *run;
    aheadAt_ = offset;
    // The run doubles with each refill up to the limit, so short headers cost little reading and
    // long packets few calls.
    nextAhead_ = std::min(nextAhead_ * 2, kLongestReadAhead);
  }
  return *ahead_.sub(static_cast<std::size_t>(offset - aheadAt_), n);
}

Result<bool> OggPacketReader::loadPage() {
  for (;;) {
    if (nextPage_ >= source_.size()) return false;
    // Foreign pages count too, so a source full of them cannot keep the loop going past the limit.
    if (pagesRead_ + foreignPages_ >= kMaxPages) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    const auto headLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(kOggPageHeaderSize + kOggMaxSegments, source_.size() - nextPage_));
    auto head = bytesAt(nextPage_, headLength);
    if (!head) return std::unexpected(head.error());
    auto page = parseOggPageHeader(*head);
    if (!page) return std::unexpected(page.error());
    if (!source_.has(nextPage_, page->pageLength())) return fail(ErrorKind::Damaged, ogg_errors::kTooLittleData);
    const std::uint64_t at = nextPage_;
    nextPage_ += page->pageLength();
    if (page->serial != serial_) {
      ++foreignPages_;
      continue;
    }
    if (page->segmentCount == 0) return fail(ErrorKind::Damaged, ogg_errors::kNoSegments);
    page_ = *page;
    pageOffset_ = at;
    bodyAt_ = at + page_.headerLength();
    segment_ = 0;
    havePage_ = true;
    ++pagesRead_;
    // From here on next loads nothing more, even if bytes follow the stream's last page.
    if (page_.lastPage()) ended_ = true;
    return true;
  }
}

Result<std::optional<OggPacket>> OggPacketReader::next() {
  OggPacket packet;
  bool started = false;
  for (;;) {
    if (!havePage_ || segment_ == page_.segmentCount) {
      Result<bool> loaded = ended_ ? Result<bool>(false) : loadPage();
      if (!loaded) return std::unexpected(loaded.error());
      if (!*loaded) {
        // Running out between packets is a normal end; inside a packet it is damage.
        if (!started) return std::optional<OggPacket>{};
        return fail(ErrorKind::Damaged, ogg_errors::kTooLittleData);
      }
    }
    if (!started) {
      packet.firstPageOffset = pageOffset_;
      started = true;
    }
    std::uint64_t n = 0;
    bool ends = false;
    // Values 255, 255, 10 make 520 bytes. If the page runs out before a value below 255, the part
    // is stored and the outer loop goes on with the next page.
    while (segment_ < page_.segmentCount) {
      const std::uint8_t lace = page_.lacing[segment_++];
      n += lace;
      if (lace < 255) {
        ends = true;
        break;
      }
    }
    // Tested before the body is read, and by subtraction so that the sum cannot overflow.
    if (n > maxPacket_ || packet.data.size() > maxPacket_ - n) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    auto body = bytesAt(bodyAt_, static_cast<std::size_t>(n));
    if (!body) return std::unexpected(body.error());
    packet.data.insert(packet.data.end(), body->span().begin(), body->span().end());
    bodyAt_ += n;
    if (ends) {
      packet.pageEnd = pageOffset_ + page_.pageLength();
      packet.endsPage = segment_ == page_.segmentCount;
      return std::optional<OggPacket>(std::move(packet));
    }
  }
}

}  // namespace tw
