/*
 * Decodes the size and name at the start of an MP4 atom and lists atoms that lie side by side,
 * each found where the one before it ends. Both the in-memory and the source-backed child walks
 * hand each header to parseAtomHeader with the parent's end as limit, which keeps their position
 * from passing that end. The top-level walk gives it no real limit, because a file's last atom may
 * be cut short, and so it does its own check against the file size. Lookups by name then work on
 * the finished lists.
 */
#include "metadata/core/mp4_atoms.h"

#include <algorithm>
#include <string>

namespace tw::mp4 {

namespace {

constexpr std::uint64_t kCompactHeader = 8;
constexpr std::uint64_t kExtendedHeader = 16;

// Names are printable ASCII, plus 0xA9 that Apple's item names begin with.
bool plausibleName(const std::array<std::uint8_t, 4>& name) {
  return std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; });
}

}  // namespace

Error atomError(std::string_view detail) { return Error{"MP4 Atom: " + std::string(detail)}; }

bool AtomHeader::is(std::string_view fourcc) const {
  if (fourcc.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (name[i] != static_cast<std::uint8_t>(fourcc[i])) return false;
  return true;
}

Result<AtomHeader> parseAtomHeader(ByteView bytes, std::uint64_t offset, std::uint64_t limit) {
  auto size32 = bytes.u32be(0);
  // `offset > limit` has to be tested before the subtraction, which is unsigned and would wrap to
  // a huge remainder.
  if (!size32 || !bytes.has(4, 4) || offset > limit || limit - offset < kCompactHeader)
    return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  AtomHeader atom;
  atom.offset = offset;
  std::copy_n(bytes.data() + 4, 4, atom.name.begin());
  if (*size32 == 1) {
    auto size64 = bytes.u64be(8);
    if (!size64 || limit - offset < kExtendedHeader) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
    // The 64-bit size counts its own 16-byte header, so 16 is the smallest valid value and means
    // an empty payload.
    if (*size64 < kExtendedHeader) return std::unexpected(atomError("Found an invalid length (< 8)"));
    atom.size = *size64;
    atom.headerSize = kExtendedHeader;
  } else if (*size32 == 0) {
    // The header is still 8 bytes long here: at offset 100 with limit 500 the atom gets size 400
    // and 392 bytes of data.
    atom.size = limit - offset;
  } else if (*size32 < kCompactHeader) {
    return std::unexpected(atomError("Found an invalid length (< 8)"));
  } else {
    atom.size = *size32;
  }
  // Compared as a remainder because offset + size could wrap for a 64-bit size; once this holds,
  // end() cannot overflow.
  if (atom.size > limit - offset) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  return atom;
}

Result<std::vector<AtomHeader>> childAtoms(ByteView bytes, std::uint64_t begin, std::uint64_t end) {
  if (end > bytes.size() || begin > end) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  std::vector<AtomHeader> atoms;
  std::uint64_t at = begin;
  while (end - at >= kCompactHeader) {
    if (atoms.size() == kMaxAtomsPerParent) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    // Near the end fewer than 16 bytes may be left. With 10 left a compact header still parses,
    // while the 64-bit form fails as a size mismatch.
    auto header = bytes.sub(at, std::min<std::uint64_t>(kExtendedHeader, end - at));
    auto atom = parseAtomHeader(*header, at, end);
    if (!atom) return std::unexpected(atom.error());
    atoms.push_back(*atom);
    // A parsed size is at least 8 and stays within `end`, so the walk moves forward each time and
    // `end - at` never wraps.
    at = atom->end();
  }
  return atoms;
}

Result<std::vector<AtomHeader>> childAtoms(ByteView bytes, const AtomHeader& parent, std::uint64_t skip) {
  if (skip > parent.dataSize()) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  return childAtoms(bytes, parent.dataOffset() + skip, parent.end());
}

Result<std::vector<AtomHeader>> childAtoms(const ByteSource& source, const AtomHeader& parent, std::uint64_t skip) {
  // An oversized `skip` would start the walk behind the parent's end, where the unsigned `end -
  // at` wraps.
  if (skip > parent.dataSize() || !source.has(parent.offset, parent.size))
    return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  std::vector<AtomHeader> atoms;
  const std::uint64_t end = parent.end();
  std::uint64_t at = parent.dataOffset() + skip;
  while (end - at >= kCompactHeader) {
    if (atoms.size() == kMaxAtomsPerParent) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    auto header = source.read(at, std::min<std::uint64_t>(kExtendedHeader, end - at));
    if (!header) return std::unexpected(header.error());
    auto atom = parseAtomHeader(ByteView(*header), at, end);
    if (!atom) return std::unexpected(atom.error());
    atoms.push_back(*atom);
    at = atom->end();
  }
  return atoms;
}

// Returns a copy of the header, so the result stays usable after the list is gone.
std::optional<AtomHeader> findAtom(std::span<const AtomHeader> atoms, std::string_view name) {
  auto it = std::find_if(atoms.begin(), atoms.end(), [&](const AtomHeader& a) { return a.is(name); });
  if (it == atoms.end()) return std::nullopt;
  return *it;
}

namespace {

constexpr std::uint64_t kHeadersBehindMoov = 512;

}  // namespace

Result<std::vector<AtomHeader>> topLevelAtoms(const ByteSource& source) {
  std::vector<AtomHeader> atoms;
  bool sawMoov = false;
  const std::uint64_t end = source.size();
  std::uint64_t at = 0;
  while (end - at >= kCompactHeader) {
    if (atoms.size() == kMaxAtomsPerParent) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    auto header = source.readUpTo(at, kExtendedHeader);
    if (!header) return std::unexpected(header.error());
    // Parsed against an unbounded parent: the file's end is checked below.
    auto atom = parseAtomHeader(ByteView(*header), at, UINT64_MAX);
    // Zero padding parses as a size-0 atom named by four zero bytes, so it is this name test that
    // catches it, not the parser.
    if (atom && !plausibleName(atom->name)) {
      if (sawMoov) break;
      return std::unexpected(atomError("Encountered an atom with invalid characters"));
    }
    if (!atom) {
      if (sawMoov) break;
      return std::unexpected(atom.error());
    }
    // Against the unbounded limit a size of 0 came out as UINT64_MAX - at; at 1000 in a 5000-byte
    // file it becomes 4000.
    if (ByteView(*header).u32be(0) == 0u) atom->size = end - at;  // runs to the end of the file
    atoms.push_back(*atom);
    // moov is read whole by every caller: at once, with the headers of the
    // small atoms (free, wide) that often follow it.
    if (atom->is("moov")) source.prefetch(at, atom->size + kHeadersBehindMoov);
    sawMoov = sawMoov || atom->is("moov");
    // Stepping to the end of a cut atom would put `at` past `end` and wrap the loop's subtraction.
    if (atom->size > end - at) break;
    at = atom->end();
  }
  return atoms;
}

}  // namespace tw::mp4
