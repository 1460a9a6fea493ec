/*
 * Reads the header packets at the start of an Ogg stream and checks them against the signatures of
 * its type. readOggHeaders takes the serial from the first page, then draws packets of that stream
 * from one OggPacketReader in their fixed order: identification, comment and, for a Vorbis
 * rewrite, setup. A plain read stops after the comment; a rewrite goes on to the page range that
 * holds the headers. commentPacketStart and commentOf add and strip the same prefix, so both must
 * follow commentMagic.
 */
#include "metadata/containers/ogg/ogg_headers.h"

#include <algorithm>
#include <string_view>

#include "metadata/containers/ogg/ogg_pages.h"

namespace tw {

namespace {

using namespace std::string_view_literals;

std::string_view idMagic(AudioFileType type) {
  switch (type) {
    case AudioFileType::Vorbis:
      return "\x01vorbis"sv;
    case AudioFileType::Opus:
      return "OpusHead"sv;
    default:
      return "Speex   "sv;
  }
}

std::string_view commentMagic(AudioFileType type) {
  switch (type) {
    case AudioFileType::Vorbis:
      return "\x03vorbis"sv;
    case AudioFileType::Opus:
      return "OpusTags"sv;
    default:
      return ""sv;
  }
}

}  // namespace

ByteView commentOf(AudioFileType type, ByteView packet) { return packet.from(commentMagic(type).size()); }

Bytes commentPacketStart(AudioFileType type, std::size_t capacity) {
  const std::string_view magic = commentMagic(type);
  Bytes packet;
  packet.reserve(std::max(capacity, magic.size()));
  packet.insert(packet.end(), magic.begin(), magic.end());
  return packet;
}

Result<OggHeaders> readOggHeaders(const ByteSource& source, AudioFileType type, OggHeaderUse use) {
  const bool forRewrite = use == OggHeaderUse::Rewrite;
  // 27 header bytes and up to 255 lacing values are enough to parse the first page; a shorter
  // source gives what it has.
  Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), kOggPageHeaderSize + kOggMaxSegments)));
  if (auto s = source.readInto(0, head); !s) return std::unexpected(s.error());
  auto first = parseOggPageHeader(ByteView(head));
  if (!first) return std::unexpected(first.error());

  OggHeaders headers;
  headers.serial = first->serial;
  headers.firstSequence = first->sequence;
  OggPacketReader reader(source, 0, first->serial, kMaxOggHeaderPacket);

  auto id = reader.next();
  if (!id) return std::unexpected(id.error());
  if (!*id || !ByteView((*id)->data).startsWith(0, idMagic(type)))
    return fail(ErrorKind::Unsupported, errors::forType(type, kMissingMagicSignature));
  // The identification packet must end exactly where the first page does, so that the pages to
  // replace start at a page boundary behind it.
  if (forRewrite && ((*id)->pageEnd != first->pageLength() || !(*id)->endsPage || reader.pagesRead() != 1))
    return fail(ErrorKind::Damaged, kExpectedMetadataPacket);

  auto comment = reader.next();
  if (!comment) return std::unexpected(comment.error());
  if (!*comment || !ByteView((*comment)->data).startsWith(0, commentMagic(type))) return fail(ErrorKind::Damaged, kExpectedMetadataPacket);
  headers.comment = std::move((*comment)->data);
  if (!forRewrite) return headers;

  std::uint64_t end = (*comment)->pageEnd;
  bool endsPage = (*comment)->endsPage;
  if (type == AudioFileType::Vorbis) {
    auto setup = reader.next();
    if (!setup) return std::unexpected(setup.error());
    if (!*setup) return fail(ErrorKind::Damaged, kExpectedMetadataPacket);
    end = (*setup)->pageEnd;
    endsPage = (*setup)->endsPage;
    headers.setup = std::move((*setup)->data);
  }
  // The pages are replaced as a whole, so nothing else may share them.
  if (!endsPage || reader.foreignPages() != 0) return fail(ErrorKind::Damaged, kExpectedMetadataPacket);
  headers.pagesStart = first->pageLength();
  headers.pagesEnd = end;
  // The first page is not replaced: with 4 pages read, 3 are counted.
  headers.pageCount = reader.pagesRead() - 1;
  // The reader loads a page only when a packet needs it, so its current page is still the one the
  // last header ended on.
  headers.endsStream = reader.page().lastPage();
  return headers;
}

}  // namespace tw
