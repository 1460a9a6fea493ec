// Reading a whole ID3v2 tag: header, tag-level unsynchronisation, extended
// header, then the frames.

#include "metadata/tags/id3v2/id3v2.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_frames.h"
#include "metadata/tags/id3v2/id3v2_header.h"

namespace tw {

namespace {

// The bytes the extended header takes at the start of the body.
Result<std::size_t> extendedHeaderLength(ByteView body, std::uint8_t major) {
  auto invalid = [] { return fail(ErrorKind::Damaged, errors::id3v2("Found an extended header with an invalid size")); };
  if (major == 3) {
    // Size of what follows the size field itself.
    auto size = body.u32be(0);
    if (!size || *size > body.size() - 4) return invalid();
    return std::size_t{4} + *size;
  }
  // Version 2.4: a synchsafe size that counts the whole extended header.
  auto size = body.synchsafe32(0);
  if (!size || *size < 6 || *size > body.size()) return invalid();
  return std::size_t{*size};
}

}  // namespace

Result<GenericTag> readId3v2(ByteView tag) {
  auto header = parseId3v2Header(tag);
  if (!header) return fail(ErrorKind::Damaged, errors::kNotATag);
  const std::uint8_t major = header->major;
  if (major < 2 || major > 4)
    return fail(ErrorKind::Damaged, errors::id3v2("Found an invalid version (v" + std::to_string(major) + "." +
                              std::to_string(header->minor) + "), expected any major revision in: (2, 3, 4)"));
  if (major == 2 && (header->flags & id3v2_flags::kCompressionV22))
    return fail(ErrorKind::Damaged, errors::id3v2("Encountered a compressed ID3v2.2 tag"));

  // A tag claiming more bytes than there are: read what is there.
  ByteView body = tag.from(10);
  if (body.size() > header->size) body = *body.sub(0, header->size);

  // Versions 2.2 and 2.3 unsynchronise the whole tag body; version 2.4 each
  // frame on its own.
  const bool unsynchronised = header->flags & id3v2_flags::kUnsynchronisation;
  Bytes resynchronised;
  if (unsynchronised && major < 4) {
    resynchronised = removeUnsynchronisation(body);
    body = ByteView(resynchronised);
  }
  if (major >= 3 && (header->flags & id3v2_flags::kExtendedHeader)) {
    auto skip = extendedHeaderLength(body, major);
    if (!skip) return std::unexpected(skip.error());
    body = body.from(*skip);
  }

  auto frames = readId3v2Frames(body, major, major == 4 && unsynchronised);
  if (!frames) return std::unexpected(frames.error());
  return genericFromId3v2Frames(std::move(*frames));
}

}  // namespace tw
