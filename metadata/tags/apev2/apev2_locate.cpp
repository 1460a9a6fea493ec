#include "metadata/tags/apev2/apev2_locate.h"

#include <algorithm>

#include "metadata/core/byte_view.h"
#include "metadata/tags/id3v2/id3v2.h"

namespace tw {

namespace {

constexpr std::uint64_t kId3v1Size = 128;
// A Lyrics3 v2 block ends in a six-digit size and "LYRICS200"; the size counts
// the block from "LYRICSBEGIN" up to those fifteen bytes.
constexpr std::uint64_t kLyricsTrailerSize = 15;

const char* const kTooSmall = "APE tag has an invalid size (< 32)";
const char* const kTooLarge = "APE tag has an invalid size (> file size)";

// The first bytes of a stream that type detection needs: "MAC" and "MP+"
// are the shortest signatures of the streams that carry APEv2 tags at the
// end (a frame sync needs two).
constexpr std::uint64_t kStreamHead = 3;

struct Probe {
  const ByteSource& stream;
  std::uint64_t length;

  /// The n bytes at `at`, or none when they are not all there.
  Result<std::optional<Bytes>> bytesAt(std::uint64_t at, std::uint64_t n) {
    if (at > length || n > length - at) return std::optional<Bytes>();
    auto bytes = stream.read(at, n);
    if (!bytes) return std::unexpected(bytes.error());
    return std::optional<Bytes>(std::move(*bytes));
  }
};

struct HeaderFields {
  std::uint32_t size;
  std::uint32_t count;
  std::uint32_t flags;
};

std::optional<HeaderFields> headerFields(const Bytes& bytes) {
  ByteView v(bytes);
  if (!v.startsWith(0, "APETAGEX")) return std::nullopt;
  return HeaderFields{*v.u32le(12), *v.u32le(16), *v.u32le(20)};
}

// The point before an ID3v1 tag and a Lyrics3 v2 block at the end of the file.
Result<std::uint64_t> endPoint(Probe& probe) {
  std::uint64_t point = probe.length;
  if (probe.length >= kId3v1Size) {
    // "TAG" there may be that of a 131-byte APEv2 tag's own header: a file
    // that ends with an APEv2 footer has no ID3v1 tag.
    auto tag = probe.bytesAt(probe.length - kId3v1Size, kId3v1Size);
    if (!tag) return std::unexpected(tag.error());
    if (*tag && ByteView(**tag).startsWith(0, "TAG") && !ByteView(**tag).startsWith(kId3v1Size - 32, "APETAGEX"))
      point -= kId3v1Size;
  }
  if (point < kLyricsTrailerSize) return point;
  auto trailer = probe.bytesAt(point - kLyricsTrailerSize, kLyricsTrailerSize);
  if (!trailer) return std::unexpected(trailer.error());
  if (!*trailer || !ByteView(**trailer).startsWith(6, "LYRICS200")) return point;
  const Bytes& t = **trailer;
  if (!std::all_of(t.begin(), t.begin() + 6, [](std::uint8_t c) { return c >= '0' && c <= '9'; })) return point;
  std::uint64_t size = 0;
  for (int i = 0; i < 6; ++i) size = size * 10 + (t[i] - '0');
  std::uint64_t blockEnd = point - kLyricsTrailerSize;
  if (size > blockEnd) return point;
  auto begin = probe.bytesAt(blockEnd - size, 11);
  if (!begin) return std::unexpected(begin.error());
  if (*begin && ByteView(**begin).startsWith(0, "LYRICSBEGIN")) return blockEnd - size;
  return point;
}

Result<std::optional<ApeTagPlace>> tagEndingAt(Probe& probe, std::uint64_t point) {
  if (point < kApeHeaderSize) return std::nullopt;
  auto footer = probe.bytesAt(point - kApeHeaderSize, kApeHeaderSize);
  if (!footer) return std::unexpected(footer.error());
  if (!*footer) return std::nullopt;
  auto fields = headerFields(**footer);
  if (!fields || (fields->flags & kApeIsHeader)) return std::nullopt;
  if (fields->size < kApeHeaderSize) return fail(ErrorKind::Damaged, kTooSmall);
  if (fields->size > point) return fail(ErrorKind::Damaged, kTooLarge);
  // The header and the items are read next: at once.
  const std::uint64_t tagBegin = point - fields->size;
  probe.stream.prefetch(tagBegin - std::min(tagBegin, kApeHeaderSize), fields->size + std::min(tagBegin, kApeHeaderSize));

  ApeTagPlace place;
  place.itemsBegin = point - fields->size;
  place.itemsSize = fields->size - kApeHeaderSize;
  place.begin = place.itemsBegin;
  place.end = point;
  place.itemCount = fields->count;
  place.flags = fields->flags;
  // The header is optional (APEv1 tags have none); take it along when it is there.
  if ((fields->flags & kApeHasHeader) && place.itemsBegin >= kApeHeaderSize) {
    auto header = probe.bytesAt(place.itemsBegin - kApeHeaderSize, 8);
    if (!header) return std::unexpected(header.error());
    if (*header && ByteView(**header).startsWith(0, "APETAGEX")) place.begin -= kApeHeaderSize;
  }
  return place;
}

// Where the audio data starts: behind an ID3v2 tag at the start, if any.
Result<std::uint64_t> startPoint(Probe& probe) { return leadingId3v2Length(probe.stream); }

Result<std::optional<ApeTagPlace>> tagStartingAt(Probe& probe, std::uint64_t point) {
  auto header = probe.bytesAt(point, kApeHeaderSize);
  if (!header) return std::unexpected(header.error());
  if (!*header) return std::nullopt;
  auto fields = headerFields(**header);
  if (!fields || !(fields->flags & kApeIsHeader)) return std::nullopt;
  if (fields->size < kApeHeaderSize) return fail(ErrorKind::Damaged, kTooSmall);
  if (fields->size > probe.length - point - kApeHeaderSize) return fail(ErrorKind::Damaged, kTooLarge);

  ApeTagPlace place;
  place.begin = point;
  place.itemsBegin = point + kApeHeaderSize;
  place.itemsSize = fields->size - kApeHeaderSize;
  place.end = place.itemsBegin + fields->size;
  place.itemCount = fields->count;
  place.flags = fields->flags;
  return place;
}

}  // namespace

Result<ApeTagPlaces> locateApeTags(const ByteSource& source) {
  Probe probe{source, source.size()};

  ApeTagPlaces places;
  auto end = endPoint(probe);
  if (!end) return std::unexpected(end.error());
  places.endPoint = *end;
  auto atEnd = tagEndingAt(probe, *end);
  if (!atEnd) return std::unexpected(atEnd.error());
  places.atEnd = *atEnd;

  auto start = startPoint(probe);
  if (!start) return std::unexpected(start.error());
  // A tag at the end that reaches back into a leading ID3v2 tag or into the
  // first bytes of the stream (its signature) is not one: removing it would
  // take the stream's start with it. (A tag that
  // starts right where the stream would is all the file holds.)
  if (places.atEnd) {
    const std::uint64_t begin = places.atEnd->begin;
    if (begin < *start || (begin > *start && begin < *start + kStreamHead)) return fail(ErrorKind::Damaged, kTooLarge);
  }
  auto atStart = tagStartingAt(probe, *start);
  if (!atStart) return std::unexpected(atStart.error());
  places.atStart = *atStart;
  return places;
}

Result<std::vector<ApeItem>> readApeItems(const ByteSource& source, const ApeTagPlace& place) {
  // The items own their values, so the bytes are needed only while parsing.
  ScratchBuffer scratch = ScratchBuffer::borrow();
  auto bytes = source.view(place.itemsBegin, place.itemsSize, scratch);
  if (!bytes) return std::unexpected(bytes.error());
  return parseApeItems(*bytes, place.itemCount);
}

}  // namespace tw
