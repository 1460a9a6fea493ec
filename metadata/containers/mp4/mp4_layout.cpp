/*
 * Descends through moov one level at a time, keeping each level's children and searching them for
 * the next atom. An absent atom ends the descent successfully with the deeper fields empty; a
 * parse error fails it. The ftyp check stands apart and needs only the payload's first 8 bytes.
 */
#include "metadata/containers/mp4/mp4_layout.h"

#include <algorithm>
#include <string>

namespace tw::mp4 {

namespace {

// Bytes between meta's header and its first child: 4 in the ISO form (a full
// atom); 0 in the QuickTime form, where a child's name ("hdlr") comes at once.
std::uint64_t metaFieldBytes(ByteView moov, const AtomHeader& meta) {
  // The name follows the child's 4-byte size, hence the + 4; in the ISO form those bytes hold the
  // first child's size instead.
  return moov.startsWith(meta.dataOffset() + 4, "hdlr") ? 0 : 4;
}

}  // namespace

Error mp4Error(std::string_view description) { return Error{"Mp4: " + std::string(description)}; }

Status checkFtyp(ByteView ftypPayload) {
  if (ftypPayload.size() < 8) return std::unexpected(mp4Error("\"ftyp\" atom too short"));
  if (!std::all_of(ftypPayload.data(), ftypPayload.data() + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
    return std::unexpected(mp4Error("Unable to parse \"ftyp\"'s major brand"));
  return {};
}

Result<IlstLocation> locateIlst(ByteView moov) {
  IlstLocation where;
  auto moovAtom = parseAtomHeader(moov, 0, moov.size());
  if (!moovAtom) return std::unexpected(moovAtom.error());
  where.moov = *moovAtom;
  auto moovChildren = childAtoms(moov, where.moov);
  if (!moovChildren) return std::unexpected(moovChildren.error());
  where.moovChildren = std::move(*moovChildren);
  where.udta = findAtom(where.moovChildren, "udta");
  // Not an error: moovChildren is already filled, so addList can place a new udta behind the last
  // child.
  if (!where.udta) return where;
  auto udtaChildren = childAtoms(moov, *where.udta);
  if (!udtaChildren) return std::unexpected(udtaChildren.error());
  where.udtaChildren = std::move(*udtaChildren);
  where.meta = findAtom(where.udtaChildren, "meta");
  if (!where.meta) return where;
  // Also sets metaChildrenBegin, where addList inserts when meta has no children.
  const std::uint64_t fieldBytes = metaFieldBytes(moov, *where.meta);
  auto metaChildren = childAtoms(moov, *where.meta, fieldBytes);
  if (!metaChildren) return std::unexpected(metaChildren.error());
  where.metaChildren = std::move(*metaChildren);
  where.metaChildrenBegin = where.meta->dataOffset() + fieldBytes;
  where.ilst = findAtom(where.metaChildren, "ilst");
  return where;
}

}  // namespace tw::mp4
