#pragma once
// EBML (RFC 8794), the element syntax of Matroska: every element is an ID, a
// size and its data. IDs and sizes are variable-size integers whose first
// byte's leading zero bits give their length (IDs 1 to 4 bytes, sizes 1 to 8);
// a size of all one bits is "unknown", which Matroska (RFC 9559) allows only
// for the Segment and the Cluster. Every size is checked against its parent
// and the bytes really there before it is used.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "metadata/core/byte_source.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"

namespace tw::ebml {

/// The element IDs used here, marker bits included, as RFC 9559 lists them.
namespace id {
inline constexpr std::uint32_t kEbml = 0x1A45DFA3;
inline constexpr std::uint32_t kDocType = 0x4282;
inline constexpr std::uint32_t kSegment = 0x18538067;
inline constexpr std::uint32_t kSeekHead = 0x114D9B74;
inline constexpr std::uint32_t kSeek = 0x4DBB;
inline constexpr std::uint32_t kSeekId = 0x53AB;
inline constexpr std::uint32_t kSeekPosition = 0x53AC;
inline constexpr std::uint32_t kInfo = 0x1549A966;
inline constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
inline constexpr std::uint32_t kDuration = 0x4489;
inline constexpr std::uint32_t kTitle = 0x7BA9;
inline constexpr std::uint32_t kTracks = 0x1654AE6B;
inline constexpr std::uint32_t kTrackEntry = 0xAE;
inline constexpr std::uint32_t kTrackType = 0x83;
inline constexpr std::uint32_t kCodecId = 0x86;
inline constexpr std::uint32_t kAudio = 0xE1;
inline constexpr std::uint32_t kSamplingFrequency = 0xB5;
inline constexpr std::uint32_t kOutputSamplingFrequency = 0x78B5;
inline constexpr std::uint32_t kChannels = 0x9F;
inline constexpr std::uint32_t kBitDepth = 0x6264;
inline constexpr std::uint32_t kCluster = 0x1F43B675;
inline constexpr std::uint32_t kCues = 0x1C53BB6B;
inline constexpr std::uint32_t kChapters = 0x1043A770;
inline constexpr std::uint32_t kAttachments = 0x1941A469;
inline constexpr std::uint32_t kAttachedFile = 0x61A7;
inline constexpr std::uint32_t kFileDescription = 0x467E;
inline constexpr std::uint32_t kFileName = 0x466E;
inline constexpr std::uint32_t kFileMediaType = 0x4660;
inline constexpr std::uint32_t kFileData = 0x465C;
inline constexpr std::uint32_t kFileUid = 0x46AE;
inline constexpr std::uint32_t kTags = 0x1254C367;
inline constexpr std::uint32_t kTag = 0x7373;
inline constexpr std::uint32_t kTargets = 0x63C0;
inline constexpr std::uint32_t kTargetTypeValue = 0x68CA;
inline constexpr std::uint32_t kTargetType = 0x63CA;
inline constexpr std::uint32_t kSimpleTag = 0x67C8;
inline constexpr std::uint32_t kTagName = 0x45A3;
inline constexpr std::uint32_t kTagLanguage = 0x447A;
inline constexpr std::uint32_t kTagLanguageBcp47 = 0x447B;
inline constexpr std::uint32_t kTagDefault = 0x4484;
inline constexpr std::uint32_t kTagString = 0x4487;
inline constexpr std::uint32_t kTagBinary = 0x4485;
inline constexpr std::uint32_t kVoid = 0xEC;
inline constexpr std::uint32_t kCrc32 = 0xBF;
}  // namespace id

/// The data size of an element of unknown size.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
/// The longest element header: a 4-byte ID and an 8-byte size.
inline constexpr std::size_t kMaxHeaderLength = 12;
/// At most this many children directly inside one element held in memory.
inline constexpr std::size_t kMaxChildren = std::size_t{1} << 16;
/// The deepest SimpleTag nesting followed.
inline constexpr std::size_t kMaxSimpleTagDepth = 8;

struct Header {
  std::uint32_t id = 0;
  std::uint64_t offset = 0;  // where the ID starts
  std::uint8_t headerLength = 0;
  std::uint64_t dataSize = 0;  // kUnknownSize when unknown
  std::uint8_t sizeLength = 0;

  bool unknownSize() const { return dataSize == kUnknownSize; }
  std::uint64_t dataOffset() const { return offset + headerLength; }
  /// The end of a known-size element.
  std::uint64_t end() const { return dataOffset() + dataSize; }
  std::uint64_t length() const { return headerLength + dataSize; }
};

/// The size-mismatch failure of a damaged element.
Error badSize();

/// Parses the header at `at` of `bytes` (offsets reported as `base + at`).
/// Fails on an invalid ID or size, a header cut short, and a known size
/// running past `limit` (an offset in the same terms as `base + at`).
Result<Header> parseHeader(ByteView bytes, std::size_t at, std::uint64_t base, std::uint64_t limit);
/// The header of the element at `offset` of a source, ending by `limit`.
Result<Header> readHeader(const ByteSource& source, std::uint64_t offset, std::uint64_t limit);

/// One element held in memory: its header and its data.
struct Element {
  Header header;
  ByteView data;
  /// The whole element, header included.
  ByteView whole;
};

/// The children of `data`, in order, each checked against it; at most
/// kMaxChildren. Unknown sizes are refused: only the Segment and the Cluster
/// may have one, and neither is read into memory.
Result<std::vector<Element>> children(ByteView data);

/// An unsigned integer element's value (0 to 8 bytes, big-endian).
std::optional<std::uint64_t> unsignedValue(ByteView data);
/// A float element's value (0, 4 or 8 bytes).
std::optional<double> floatValue(ByteView data);
/// A string element's text, ending at the first NUL as EBML pads strings.
std::string stringValue(ByteView data);

/// The bytes of an element ID (1 to 4, marker bits included).
void writeId(Bytes& out, std::uint32_t id);
/// A size as a variable-size integer of `length` bytes (1 to 8), or of the
/// fewest bytes that hold it when `length` is 0.
void writeSize(Bytes& out, std::uint64_t size, std::size_t length = 0);
/// The fewest bytes a size takes.
std::size_t sizeLength(std::uint64_t size);
/// A whole element: ID, size, data.
void writeElement(Bytes& out, std::uint32_t id, ByteSpan data);
void writeUnsigned(Bytes& out, std::uint32_t id, std::uint64_t value);
void writeString(Bytes& out, std::uint32_t id, std::string_view text);
/// A Void element of exactly `length` bytes (at least 2).
Bytes voidElement(std::uint64_t length);

/// The DocType of the EBML header at the start of a source: nullopt when
/// the source does not start with one or it names none.
Result<std::optional<std::string>> docType(const ByteSource& source);

}  // namespace tw::ebml
