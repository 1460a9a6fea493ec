#pragma once
// Ogg pages (RFC 3533): parsing a page header with its lacing values, checking
// and computing page CRCs, laying packets out into pages, and reading the
// packets of one logical stream back out of a byte source.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/core/scratch_buffer.h"

namespace tw {

/// The paging layer's failure texts.
namespace ogg_errors {
inline constexpr const char* kBadVersion = "Invalid stream structure version (Should always be 0)";
inline constexpr const char* kTooLittleData = "Too little data is available for the expected read";
inline constexpr const char* kMissingMagic = "Page is missing a magic signature";
inline constexpr const char* kTooMuchData = "Too much data was provided";
inline constexpr const char* kNoSegments = "Page has a segment count < 1";
}  // namespace ogg_errors

/// Bytes of the fixed page header, before the segment table.
inline constexpr std::size_t kOggPageHeaderSize = 27;
/// Lacing values a page can hold.
inline constexpr std::size_t kOggMaxSegments = 255;
/// The longest page: header, a full segment table and 255 full segments.
inline constexpr std::size_t kOggMaxPageSize = kOggPageHeaderSize + kOggMaxSegments + kOggMaxSegments * 255;
/// Offset of the page sequence number; the CRC follows it directly.
inline constexpr std::size_t kOggSequenceOffset = 18;
inline constexpr std::size_t kOggCrcOffset = 22;
/// The granule position of a page on which no packet ends.
inline constexpr std::uint64_t kOggNoGranule = ~std::uint64_t{0};

/// Header type flags.
inline constexpr std::uint8_t kOggContinued = 0x01;
inline constexpr std::uint8_t kOggFirstPage = 0x02;
inline constexpr std::uint8_t kOggLastPage = 0x04;

struct OggPageHeader {
  std::uint8_t headerType = 0;
  std::uint64_t granulePosition = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
  std::uint32_t crc = 0;
  std::uint8_t segmentCount = 0;
  std::array<std::uint8_t, kOggMaxSegments> lacing{};

  std::span<const std::uint8_t> segments() const { return std::span(lacing).first(segmentCount); }
  /// Header and segment table.
  std::size_t headerLength() const { return kOggPageHeaderSize + segmentCount; }
  /// The sum of the lacing values.
  std::size_t bodyLength() const;
  std::size_t pageLength() const { return headerLength() + bodyLength(); }
  bool continued() const { return headerType & kOggContinued; }
  bool lastPage() const { return headerType & kOggLastPage; }
};

/// The header of the page that `bytes` starts with; `bytes` needs to hold the
/// header and segment table only. Fails with the paging texts: a missing
/// "OggS", a version other than 0, or fewer bytes than the header needs. A
/// page with no segments is read as it is.
Result<OggPageHeader> parseOggPageHeader(ByteView bytes);

/// The CRC of a whole page, its CRC field taken as zero.
std::uint32_t oggPageCrc(ByteSpan page);

/// The CRC a page of `pageLength` bytes carries after its sequence number
/// changes from `oldSequence` to `newSequence`, given the CRC it carries now.
/// A correct CRC stays correct; a wrong one stays wrong by the same bits, so
/// renumbering never hides a damaged page. Reads nothing of the page.
std::uint32_t renumberedPageCrc(std::uint32_t crc, std::uint32_t oldSequence, std::uint32_t newSequence,
                                std::uint64_t pageLength);

/// The new sequence number and CRC of one page, the 8 bytes at
/// kOggSequenceOffset of the page at `offset`.
struct OggRenumbering {
  std::uint64_t offset = 0;
  std::array<std::uint8_t, 8> field{};
};

/// Renumbers the pages of stream `serial` from `offset` on, the first one
/// becoming `firstSequence`, up to and including the page that ends the
/// stream. Pages of other streams keep their numbers. Reads only the page
/// headers: each CRC is updated by renumberedPageCrc. The walk stops quietly
/// where the bytes stop being pages (a cut last page, trailing garbage),
/// leaving the rest as it is; pages whose number already fits give no entry.
/// Fails with the too-much-data text past kMaxRenumberedPages pages.
Result<std::vector<OggRenumbering>> renumberOggPages(const ByteSource& source, std::uint64_t offset,
                                                     std::uint32_t serial, std::uint32_t firstSequence);

/// Pages one renumbering walks at most.
inline constexpr std::uint64_t kMaxRenumberedPages = std::uint64_t{1} << 22;

/// The lacing values a packet of n bytes needs: one per 255 bytes, plus one
/// that is less than 255 (zero when n is a multiple of 255).
std::uint64_t oggSegmentsFor(std::uint64_t n);

/// What the pages laid out for a run of whole packets share.
struct OggPagingInfo {
  std::uint32_t serial = 0;
  std::uint32_t firstSequence = 0;
  /// Granule position of a page on which a packet ends (kOggNoGranule on
  /// pages where none does).
  std::uint64_t granulePosition = 0;
  /// Header type bits of the last page besides continuation (the
  /// end-of-stream flag when the packets end the stream).
  std::uint8_t lastPageFlags = 0;
};

/// The pages that hold `packets`, in `pageCount` pages whose segment counts
/// differ by at most one. The caller picks pageCount from
/// ceil(segments / 255) up; more pages than segments give one segment each; the first page starts a
/// packet and the last ends one. Every page gets its sequence number and CRC.
Bytes renderOggPages(std::span<const ByteSpan> packets, std::uint64_t pageCount, const OggPagingInfo& info);

/// One packet read out of a stream, with where it sits.
struct OggPacket {
  Bytes data;
  /// Offset of the page the packet starts on.
  std::uint64_t firstPageOffset = 0;
  /// Offset just past the page the packet ends on.
  std::uint64_t pageEnd = 0;
  /// True when the packet's last segment is the last of its page.
  bool endsPage = false;
};

/// Reads the packets of one logical stream, page after page, from `offset`.
/// Pages of other streams are passed over. A packet longer than `maxPacket`
/// fails with the too-much-data text before it is read; every page is checked
/// against the bytes there before its body is read. Page CRCs are not
/// checked, as other readers do not insist on them either. The pages are
/// read ahead in runs that grow from kFirstReadAhead to kLongestReadAhead
/// bytes, so a comment packet over many small pages costs a few reads of
/// the source rather than two a page.
class OggPacketReader {
 public:
  OggPacketReader(const ByteSource& source, std::uint64_t offset, std::uint32_t serial, std::uint64_t maxPacket)
      : source_(source), nextPage_(offset), serial_(serial), maxPacket_(maxPacket) {}

  /// The next packet, or nullopt when the stream ends (the source does, or a
  /// page of this stream with the end-of-stream flag has been used up) before
  /// another packet begins. A packet cut off by the end of the source fails
  /// with "Too little data is available for the expected read".
  Result<std::optional<OggPacket>> next();

  /// Pages of this stream read so far.
  std::uint64_t pagesRead() const { return pagesRead_; }
  /// Pages of other streams passed over so far.
  std::uint64_t foreignPages() const { return foreignPages_; }
  /// The header of the page the last packet ended on.
  const OggPageHeader& page() const { return page_; }

  /// Pages any one reader looks at, whether of this stream or another.
  static constexpr std::uint64_t kMaxPages = 1u << 20;
  /// The first run read ahead (a file's head window) and the longest.
  static constexpr std::size_t kFirstReadAhead = 16 * 1024;
  static constexpr std::size_t kLongestReadAhead = std::size_t{1} << 20;

 private:
  /// Loads the next page of this stream; false at the end of the stream.
  Result<bool> loadPage();
  /// The n bytes at `offset` (inside the source) from the run read ahead,
  /// which is read anew from `offset` when it does not hold them.
  Result<ByteView> bytesAt(std::uint64_t offset, std::size_t n);

  const ByteSource& source_;
  std::uint64_t nextPage_;
  std::uint32_t serial_;
  std::uint64_t maxPacket_;
  OggPageHeader page_{};
  std::uint64_t pageOffset_ = 0;
  std::uint64_t bodyAt_ = 0;  // offset of the next unread segment
  std::size_t segment_ = 0;   // index of the next unread lacing value
  bool havePage_ = false;
  bool ended_ = false;
  std::uint64_t pagesRead_ = 0;
  std::uint64_t foreignPages_ = 0;
  ScratchBuffer scratch_ = ScratchBuffer::borrow();
  ByteView ahead_;             // the run read ahead
  std::uint64_t aheadAt_ = 0;  // its offset in the source
  std::size_t nextAhead_ = kFirstReadAhead;
};

}  // namespace tw
