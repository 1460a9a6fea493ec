/*
 * Finds the absolute file offsets stored inside MP4 atoms and moves those that point at or behind
 * a changed place by the change in size. Two routes share the atom walk of atomsAlong and the
 * arithmetic of moved: shiftChunkOffsets writes into the moov bytes it is given, while
 * fragmentOffsetEdits leaves its atom alone and returns byte ranges to replace. Both compare the
 * stored values with `changeAt`, so they need offsets as they were before the change; a second run
 * over the same bytes would move them twice.
 */
#include "metadata/containers/mp4/mp4_offsets.h"

#include <array>
#include <limits>
#include <string_view>

#include "metadata/containers/mp4/mp4_layout.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/mp4_atoms.h"

namespace tw::mp4 {

namespace {

// The base data offset is present when bit 0 of tfhd's flags is set.
constexpr std::uint32_t kBaseDataOffsetPresent = 0x000001;

// `value` moved when it points at or after the change; nullopt when the moved
// value does not fit in `bits`.
std::optional<std::uint64_t> moved(std::uint64_t value, std::uint64_t changeAt, std::int64_t delta, int bits) {
  // With `changeAt` 1000 and `delta` -8, an offset of 999 stays and 1000 becomes 992.
  if (value < changeAt) return value;
  // Shifting a 64-bit one by 64 is undefined, so the full width takes its limit from
  // numeric_limits.
  const std::uint64_t limit = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  if (delta >= 0) {
    const auto up = static_cast<std::uint64_t>(delta);
    if (value > limit - up) return std::nullopt;
    return value + up;
  }
  const auto down = static_cast<std::uint64_t>(-delta);
  // Without this test the unsigned subtraction would wrap to a huge offset.
  if (value < down) return std::nullopt;
  return value - down;
}

void putBe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The atoms reached from `from` by following each name in turn (every atom of
// that name at each level, as there is one trak per track).
Result<std::vector<AtomHeader>> atomsAlong(ByteView bytes, const AtomHeader& from,
                                           std::initializer_list<std::string_view> path) {
  // A name that no parent holds leaves an empty list, not an error, so a moov without tracks
  // simply has nothing to move.
  std::vector<AtomHeader> level{from};
  for (std::string_view name : path) {
    std::vector<AtomHeader> next;
    for (const AtomHeader& parent : level) {
      auto children = childAtoms(bytes, parent);
      if (!children) return std::unexpected(children.error());
      for (const AtomHeader& child : *children)
        if (child.is(name)) next.push_back(child);
      if (next.size() > kMaxAtomsPerParent) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    }
    level = std::move(next);
  }
  return level;
}

// Moves the `width`-byte entries of an stco (4) or co64 (8) table in place.
Status shiftTable(Bytes& moov, const AtomHeader& table, int width, std::uint64_t changeAt, std::int64_t delta) {
  ByteView view(moov);
  auto count = view.u32be(table.dataOffset() + 4);
  // The payload is 4 bytes of version and flags, the count, then the entries: 20 bytes hold (20 -
  // 8) / 4 = 3 stco entries. Dividing the size avoids multiplying the count, which could wrap in
  // 32 bits. Once this holds, the reads and writes below stay inside the payload.
  if (!count || table.dataSize() < 8 || (table.dataSize() - 8) / width < *count) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = table.dataOffset() + 8 + i * width;
    const std::uint64_t value = width == 4 ? std::uint64_t{*view.u32be(at)} : *view.u64be(at);
    auto next = moved(value, changeAt, delta, width * 8);
    if (!next) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    putBe(moov.data() + at, *next, width);
  }
  return {};
}

Status tfhdEdit(ByteView atom, const AtomHeader& tfhd, std::uint64_t atomOffset, std::uint64_t changeAt,
                std::int64_t delta, std::vector<FieldEdit>& edits) {
  if (tfhd.extended()) return std::unexpected(mp4Error("Found an extended `tfhd` atom"));
  auto flags = atom.u32be(tfhd.dataOffset());
  if (!flags || !(*flags & kBaseDataOffsetPresent)) return {};
  // The offset follows 4 bytes of version and flags and 4 of track ID, hence 16 bytes at least.
  auto base = tfhd.dataSize() >= 16 ? atom.u64be(tfhd.dataOffset() + 8) : std::nullopt;
  if (!base) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  auto next = moved(*base, changeAt, delta, 64);
  if (!next) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  if (*next == *base) return {};
  ByteWriter out;
  out.u64be(*next);
  edits.push_back({atomOffset + tfhd.dataOffset() + 8, out.take()});
  return {};
}

// tfra: version and flags, track ID, the field sizes, an entry count, then
// per entry a time and a moof offset (64-bit each in version 1, else 32-bit)
// and three numbers of 1 to 4 bytes.
Status tfraEdit(ByteView atom, const AtomHeader& tfra, std::uint64_t atomOffset, std::uint64_t changeAt,
                std::int64_t delta, std::vector<FieldEdit>& edits) {
  auto payload = atom.sub(tfra.dataOffset(), tfra.dataSize());
  auto version = payload->u8(0);
  auto sizes = payload->u32be(8);
  auto count = payload->u32be(12);
  if (!version || !sizes || !count) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  const std::uint64_t width = *version == 1 ? 8 : 4;
  // Each 2-bit field holds a length minus one, so the three are summed and 3 is added. Version 0
  // with all three zero gives entries of 2 * 4 + 3 = 11 bytes, and the moof offset of entry 1 lies
  // at 16 + 11 + 4 = 31.
  const std::uint64_t numbers = ((*sizes >> 4) & 3) + ((*sizes >> 2) & 3) + (*sizes & 3) + 3;
  const std::uint64_t entry = 2 * width + numbers;
  if ((payload->size() - 16) / entry < *count) return fail(ErrorKind::Damaged, errors::kSizeMismatch);
  // All offsets are changed in one copy of the payload, so the times and numbers between them keep
  // their bytes and the table becomes a single edit.
  Bytes fields = payload->copy();
  bool changed = false;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = 16 + i * entry + width;
    const std::uint64_t value = width == 4 ? std::uint64_t{*payload->u32be(at)} : *payload->u64be(at);
    auto next = moved(value, changeAt, delta, static_cast<int>(width * 8));
    if (!next) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    changed = changed || *next != value;
    putBe(fields.data() + at, *next, static_cast<int>(width));
  }
  if (changed) edits.push_back({atomOffset + tfra.dataOffset(), std::move(fields)});
  return {};
}

}  // namespace

Status shiftChunkOffsets(Bytes& moov, std::uint64_t changeAt, std::int64_t delta) {
  if (delta == 0) return {};
  // The view stays valid through the loops: the tables are overwritten in place and `moov` keeps
  // its length.
  ByteView view(moov);
  auto root = parseAtomHeader(view, 0, moov.size());
  if (!root) return std::unexpected(root.error());
  auto tables = atomsAlong(view, *root, {"trak", "mdia", "minf", "stbl"});
  if (!tables) return std::unexpected(tables.error());
  for (const AtomHeader& stbl : *tables) {
    auto children = childAtoms(view, stbl);
    if (!children) return std::unexpected(children.error());
    for (const AtomHeader& child : *children) {
      if (child.is("stco")) {
        if (child.extended()) return std::unexpected(mp4Error("Found an extended `stco` atom"));
        if (auto ok = shiftTable(moov, child, 4, changeAt, delta); !ok) return ok;
      } else if (child.is("co64")) {
        if (auto ok = shiftTable(moov, child, 8, changeAt, delta); !ok) return ok;
      }
    }
  }
  return {};
}

Result<std::vector<FieldEdit>> fragmentOffsetEdits(ByteView atom, std::uint64_t atomOffset, std::uint64_t changeAt,
                                                   std::int64_t delta) {
  std::vector<FieldEdit> edits;
  if (delta == 0) return edits;
  auto root = parseAtomHeader(atom, 0, atom.size());
  if (!root) return std::unexpected(root.error());
  const bool fragment = root->is("moof");
  // Whatever is not a moof is searched for tfra atoms directly below the root.
  auto found = fragment ? atomsAlong(atom, *root, {"traf", "tfhd"}) : atomsAlong(atom, *root, {"tfra"});
  if (!found) return std::unexpected(found.error());
  for (const AtomHeader& a : *found) {
    auto ok = fragment ? tfhdEdit(atom, a, atomOffset, changeAt, delta, edits)
                       : tfraEdit(atom, a, atomOffset, changeAt, delta, edits);
    if (!ok) return std::unexpected(ok.error());
  }
  return edits;
}

}  // namespace tw::mp4
