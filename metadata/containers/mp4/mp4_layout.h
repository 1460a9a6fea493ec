#pragma once
// Where an MP4 file keeps its item list: moov.udta.meta.ilst, found in the
// bytes of "moov" held in memory (moov is small; the media data is not).

#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/core/byte_view.h"
#include "metadata/core/error.h"
#include "metadata/core/mp4_atoms.h"

namespace tw::mp4 {

/// The moov atom and its udta, meta and ilst atoms where they exist; offsets
/// are within the moov bytes.
struct IlstLocation {
  AtomHeader moov;
  std::optional<AtomHeader> udta;
  std::optional<AtomHeader> meta;
  std::optional<AtomHeader> ilst;
  /// The children of moov, udta and meta in order (empty without the atom).
  std::vector<AtomHeader> moovChildren;
  std::vector<AtomHeader> udtaChildren;
  std::vector<AtomHeader> metaChildren;
  /// Where meta's first child starts (behind its version and flags in the
  /// ISO form); 0 without meta.
  std::uint64_t metaChildrenBegin = 0;
};

/// Walks moov (the whole atom, header included) down to the item list. A meta
/// atom is read both in the ISO form (version and flags before its children)
/// and in the older QuickTime form without them.
Result<IlstLocation> locateIlst(ByteView moov);

/// "Mp4: " + description.
Error mp4Error(std::string_view description);

/// Checks the "ftyp" atom's payload: at least a major brand and a minor
/// version, the brand four printable characters.
Status checkFtyp(ByteView ftypPayload);

}  // namespace tw::mp4
