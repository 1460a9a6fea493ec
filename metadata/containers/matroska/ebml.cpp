/*
 * Translates between raw bytes and EBML elements, for the Matroska code to build on. Everything
 * read passes through parseHeader: readHeader feeds it a few bytes from a source, children runs it
 * repeatedly over data in memory, and docType uses it on the start of a file. Malformed syntax
 * comes back as the one badSize error, while a failed read keeps its own error. The element
 * writers append to the caller's buffer and rest on writeId and writeSize, which put back the
 * length markers that parsing interprets.
 */
#include "metadata/containers/matroska/ebml.h"

#include <bit>
#include <cstring>

namespace tw::ebml {

namespace {

/// The length of a variable-size integer from its first byte: 1 + the
/// leading zero bits; 0 for the first byte 0x00, which starts none.
std::size_t vintLength(std::uint8_t first) { return first == 0 ? 0 : std::countl_zero(first) + 1; }

/// The bytes of the EBML header read for its DocType at most.
constexpr std::uint64_t kMaxEbmlHeader = 4096;

}  // namespace

Error badSize() { return Error{errors::kSizeMismatch, ErrorKind::Damaged}; }

// The size is checked against `limit`, not against `bytes`, so `bytes` need only hold the header
// and the data may lie beyond it.
Result<Header> parseHeader(ByteView bytes, std::size_t at, std::uint64_t base, std::uint64_t limit) {
  auto first = bytes.u8(at);
  if (!first) return std::unexpected(badSize());
  const std::size_t idLength = vintLength(*first);
  // IDs are at most 4 bytes (EBMLMaxIDLength); an ID of all value bits set is reserved.
  if (idLength == 0 || idLength > 4 || !bytes.has(at, idLength)) return std::unexpected(badSize());
  std::uint32_t idValue = 0;
  for (std::size_t i = 0; i < idLength; ++i) idValue = idValue << 8 | *bytes.u8(at + i);
  // The mask drops the length marker: 0x4282 has two bytes, so the mask is 0x3FFF and the value
  // bits are 0x0282.
  const std::uint32_t valueBits = idValue & ((std::uint32_t{1} << (7 * idLength)) - 1);
  if (valueBits == (std::uint32_t{1} << (7 * idLength)) - 1) return std::unexpected(badSize());

  auto sizeFirst = bytes.u8(at + idLength);
  if (!sizeFirst) return std::unexpected(badSize());
  const std::size_t sizeLen = vintLength(*sizeFirst);
  if (sizeLen == 0 || !bytes.has(at + idLength, sizeLen)) return std::unexpected(badSize());
  // Removes the marker bit from the first byte: 0x40 0x7F has length 2, the mask 0x3F leaves 0,
  // and the loop gives 127.
  std::uint64_t size = *sizeFirst & (0xFF >> sizeLen);
  for (std::size_t i = 1; i < sizeLen; ++i) size = size << 8 | *bytes.u8(at + idLength + i);
  // All ones depends on the length: 0xFF is unknown, while 127 in two bytes is an ordinary size.
  const std::uint64_t allOnes = (std::uint64_t{1} << (7 * sizeLen)) - 1;

  Header h;
  h.id = idValue;
  h.offset = base + at;
  h.headerLength = static_cast<std::uint8_t>(idLength + sizeLen);
  h.sizeLength = static_cast<std::uint8_t>(sizeLen);
  h.dataSize = size == allOnes ? kUnknownSize : size;
  // This check must come first, since it keeps `limit - h.dataOffset()` below from wrapping
  // around.
  if (h.offset > limit || h.headerLength > limit - h.offset) return std::unexpected(badSize());
  if (!h.unknownSize() && h.dataSize > limit - h.dataOffset()) return std::unexpected(badSize());
  return h;
}

Result<Header> readHeader(const ByteSource& source, std::uint64_t offset, std::uint64_t limit) {
  if (limit > source.size()) limit = source.size();
  if (offset >= limit) return std::unexpected(badSize());
  // Near `limit` fewer bytes are read, so a header crossing it fails to parse as cut short.
  auto bytes = source.readUpTo(offset, std::min<std::uint64_t>(kMaxHeaderLength, limit - offset));
  if (!bytes) return std::unexpected(bytes.error());
  return parseHeader(ByteView(*bytes), 0, offset, limit);
}

// Header offsets count from the start of `data`, so a caller adds the parent's data offset to get
// a file position.
Result<std::vector<Element>> children(ByteView data) {
  std::vector<Element> out;
  std::size_t at = 0;
  while (at < data.size()) {
    if (out.size() == kMaxChildren) return std::unexpected(badSize());
    auto h = parseHeader(data, at, 0, data.size());
    if (!h) return std::unexpected(h.error());
    if (h->unknownSize()) return std::unexpected(badSize());
    const auto dataAt = static_cast<std::size_t>(h->dataOffset());
    const auto size = static_cast<std::size_t>(h->dataSize);
    // Both views are dereferenced unchecked because parseHeader has already held the element to
    // `data.size()`.
    out.push_back(Element{*h, *data.sub(dataAt, size), *data.sub(at, h->headerLength + size)});
    at = dataAt + size;
  }
  return out;
}

// Empty data gives 0; more than eight bytes give nullopt, not a truncated value.
std::optional<std::uint64_t> unsignedValue(ByteView data) {
  if (data.size() > 8) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < data.size(); ++i) v = v << 8 | *data.u8(i);
  return v;
}

std::optional<double> floatValue(ByteView data) {
  if (data.size() == 0) return 0.0;
  if (data.size() == 4) return static_cast<double>(std::bit_cast<float>(*data.u32be(0)));
  if (data.size() == 8) return std::bit_cast<double>(*data.u64be(0));
  return std::nullopt;
}

std::string stringValue(ByteView data) {
  std::string text(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

// The marker bits in the ID already fix its length, so 0x4282 is written as 0x42 0x82.
void writeId(Bytes& out, std::uint32_t value) {
  const int length = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
  for (int i = length - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 126 takes one byte, but 127 takes two.
std::size_t sizeLength(std::uint64_t size) {
  std::size_t length = 1;
  // All one bits would read as "unknown", so a length holds up to 2^(7n) - 2.
  while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  return length;
}

void writeSize(Bytes& out, std::uint64_t size, std::size_t length) {
  if (length == 0) length = sizeLength(size);
  // Sets the marker bit above the value: size 5 in two bytes becomes 0x4005. A given `length` is
  // not checked here, so the caller must pass one that holds the size.
  const std::uint64_t value = size | std::uint64_t{1} << (7 * length);
  for (std::size_t i = length; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void writeElement(Bytes& out, std::uint32_t elementId, ByteSpan data) {
  writeId(out, elementId);
  writeSize(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
}

void writeUnsigned(Bytes& out, std::uint32_t elementId, std::uint64_t value) {
  Bytes data;
  // Rounds the significant bits up to bytes: 256 has nine bits and takes two. Zero still gets one
  // byte.
  const int length = value == 0 ? 1 : (64 - std::countl_zero(value) + 7) / 8;
  for (int i = length - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  writeElement(out, elementId, data);
}

void writeString(Bytes& out, std::uint32_t elementId, std::string_view text) {
  writeElement(out, elementId, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes voidElement(std::uint64_t length) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(length));
  out.push_back(static_cast<std::uint8_t>(id::kVoid));
  // A one-byte size holds up to 126; longer runs take an eight-byte size.
  const std::size_t sizeBytes = length - 2 <= 126 ? 1 : 8;
  // The total stays exact in both forms: 128 is 2 header bytes and 126 of content, 129 is 9 and
  // 120.
  writeSize(out, length - 1 - sizeBytes, sizeBytes);
  out.resize(static_cast<std::size_t>(length), 0);
  return out;
}

Result<std::optional<std::string>> docType(const ByteSource& source) {
  auto head = source.readUpTo(0, kMaxHeaderLength);
  if (!head) return std::unexpected(head.error());
  auto header = parseHeader(ByteView(*head), 0, 0, source.size());
  // A header that does not parse means "not EBML" and is no error; the size cap also bounds the
  // read that follows.
  if (!header || header->id != id::kEbml || header->unknownSize() || header->dataSize > kMaxEbmlHeader)
    return std::optional<std::string>{};
  auto data = source.read(header->dataOffset(), header->dataSize);
  if (!data) return std::unexpected(data.error());
  auto fields = children(ByteView(*data));
  if (!fields) return std::optional<std::string>{};
  for (const Element& e : *fields)
    if (e.header.id == id::kDocType) return std::optional<std::string>{stringValue(e.data)};
  return std::optional<std::string>{};
}

}  // namespace tw::ebml
