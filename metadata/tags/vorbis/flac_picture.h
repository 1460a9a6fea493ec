#pragma once
// The body of a FLAC PICTURE metadata block (FLAC format, METADATA_BLOCK_PICTURE):
// picture type, MIME type, description, width, height, colour depth, indexed
// colours and the image, every number a big-endian 32-bit value. FLAC files
// carry it as a metadata block; Ogg streams carry it base64-encoded in a
// "METADATA_BLOCK_PICTURE" comment field.

#include <cstdint>
#include <optional>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/tag_model.h"

namespace tw {

/// The longest image a picture may hold: 2^24 bytes. A longer one fails the
/// read with the too-much-data text.
inline constexpr std::uint32_t kMaxPictureImageLength = 1u << 24;

/// The picture a PICTURE body holds. An empty MIME type or description gives
/// none; a picture type above 255 reads as 0 (other). Fails with the
/// too-much-data text when the image length passes kMaxPictureImageLength,
/// and with "Picture: Encountered invalid data" when a length runs past the
/// end of the body. A description that is not UTF-8 has each bad sequence
/// replaced by U+FFFD. Bytes after the image are ignored.
Result<TagPicture> parseFlacPicture(ByteView body);

/// The PICTURE body of a picture: its type, its MIME text (empty when it has
/// none), its description (empty when none), width, height, depth and colour
/// count from the image when it is PNG or JPEG (else 0), and the image. Fails
/// with the too-much-data text when the image is longer than
/// kMaxPictureImageLength (no reader would take it back) or a length does not
/// fit in 32 bits.
Result<Bytes> renderFlacPicture(const TagPicture& picture);
/// The same body appended to `out`, so a writer that lays out several blocks
/// copies the image once; on failure `out` is left as it was.
Status appendFlacPicture(Bytes& out, const TagPicture& picture);

/// The part of the body renderFlacPicture gives that comes before the
/// image bytes (through the image length), failing as it fails.
Result<Bytes> renderFlacPictureHead(const TagPicture& picture);
/// The length of that part in a stored body, when the body ends with its
/// image; nullopt when a length runs past the body or bytes follow the image.
std::optional<std::size_t> flacPictureHeadLength(ByteView body);

}  // namespace tw
