#include <algorithm>

#include "metadata/core/mp4_atoms.h"

namespace tw::mp4 {

namespace {

constexpr std::uint64_t kCompactHeader = 8;
constexpr std::uint64_t kExtendedHeader = 16;

// Names are printable ASCII, plus 0xA9 ("\u00A9") that Apple's item names begin with.
bool plausibleName(const std::array<std::uint8_t, 4>& name) {
  return std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == 0xA9; });
}

}  // namespace

Result<std::vector<AtomHeader>> topLevelAtoms(const ByteSource& source) {
  std::vector<AtomHeader> atoms;
  bool sawMoov = false;
  const std::uint64_t end = source.size();
  std::uint64_t at = 0;
  while (end - at >= kCompactHeader) {
    if (atoms.size() == kMaxAtomsPerParent) return fail(errors::kTooMuchData);
    auto header = source.readUpTo(at, kExtendedHeader);
    if (!header) return std::unexpected(header.error());
    // Parsed against an unbounded parent: the file's end is checked below.
    auto atom = parseAtomHeader(ByteView(*header), at, UINT64_MAX);
    if (atom && !plausibleName(atom->name)) {
      if (sawMoov) break;
      return std::unexpected(atomError("Encountered an atom with invalid characters"));
    }
    if (!atom) {
      if (sawMoov) break;
      return std::unexpected(atom.error());
    }
    if (ByteView(*header).u32be(0) == 0u) atom->size = end - at;  // runs to the end of the file
    atoms.push_back(*atom);
    sawMoov = sawMoov || atom->is("moov");
    if (atom->size > end - at) break;
    at = atom->end();
  }
  return atoms;
}

}  // namespace tw::mp4
