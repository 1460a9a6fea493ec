#include "metadata/containers/mp4/mp4_moov_edit.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "metadata/containers/mp4/mp4_layout.h"
#include "metadata/core/room_reuse.h"
#include "metadata/core/byte_writer.h"

namespace tw::mp4 {

namespace {

constexpr std::uint64_t kFreeHeader = 8;

// A handler of the iTunes metadata kind: version and flags, pre-defined,
// "mdir", "appl", then reserved bytes and an empty name (33 bytes in all).
Bytes metadataHandler() {
  ByteWriter out;
  out.u32be(33).text("hdlr").u32be(0).u32be(0).text("mdir").text("appl").zeros(9);
  return out.take();
}

Bytes wrap(std::string_view name, std::uint32_t fields, const Bytes& body, bool withFields) {
  ByteWriter out;
  out.u32be(static_cast<std::uint32_t>(8 + (withFields ? 4 : 0) + body.size())).text(name);
  if (withFields) out.u32be(fields);
  out.bytes(body);
  return out.take();
}

// What replaces which bytes of moov, and the atoms around them whose sizes
// change. The new bytes are the list (the caller's, or a meta or udta made
// around it), then a free atom, copied once, into the new moov.
struct Splice {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  ByteSpan list;  // the caller's list, or `made`
  Bytes made;
  Bytes free;
  std::vector<AtomHeader> enclosing;
  /// An atom before the splice whose size field says "to the end of the
  /// parent" (0); it gets its real size, or it would take in what follows.
  std::optional<AtomHeader> openEnded;
  std::uint64_t size() const { return list.size() + free.size(); }
};

// The new list over the old one and the free atoms beside it.
Splice replaceList(const IlstLocation& where, const Bytes& ilst, std::uint32_t padding) {
  const auto& children = where.metaChildren;
  auto at = std::find_if(children.begin(), children.end(), [](const AtomHeader& a) { return a.is("ilst"); });
  auto first = at, last = at + 1;
  while (first != children.begin() && (first - 1)->is("free")) --first;
  while (last != children.end() && last->is("free")) ++last;

  const std::uint64_t runBegin = first->offset, runEnd = (last - 1)->end();
  const std::uint64_t room = runEnd - runBegin;
  const std::uint64_t oldPadding = room - at->size;
  Splice splice;
  splice.begin = runBegin;
  splice.end = runEnd;
  splice.list = ilst;
  splice.enclosing = {where.moov, *where.udta, *where.meta};
  if (room > ilst.size() + kFreeHeader) {
    const std::uint64_t left = room - ilst.size();
    if (mayKeepRoom(left, oldPadding) && left <= std::numeric_limits<std::uint32_t>::max()) {
      // Fits: the list and one free atom fill the run; nothing else moves.
      splice.free = freeAtom(static_cast<std::uint32_t>(left));
      return splice;
    }
  }
  // Otherwise the list takes the place of itself and the free atoms before it.
  splice.end = at->end();
  const std::uint64_t old = splice.end - splice.begin;
  if (old == ilst.size() + kFreeHeader) {
    splice.free = freeAtom(static_cast<std::uint32_t>(kFreeHeader));
  } else if (old > ilst.size() && old < ilst.size() + kFreeHeader) {
    splice.free = freeAtom(padding);
  }
  return splice;
}

// A new list where there was none: appended to meta, or inside a new meta
// appended to udta, or inside a new udta appended to moov.
Splice addList(ByteView moov, const IlstLocation& where, const Bytes& ilst) {
  // Behind the parent's last child, or at the start of its children when it
  // has none, rather than at its end: a few bytes too short to be an atom
  // that trail the children would otherwise become the start of the new
  // atom's header.
  auto behind = [](std::uint64_t childrenBegin, const std::vector<AtomHeader>& children) {
    return children.empty() ? childrenBegin : children.back().end();
  };
  Splice splice;
  const std::vector<AtomHeader>* siblings = nullptr;
  if (where.meta) {
    splice.begin = splice.end = behind(where.metaChildrenBegin, where.metaChildren);
    splice.list = ilst;
    splice.enclosing = {where.moov, *where.udta, *where.meta};
    siblings = &where.metaChildren;
  } else {
    Bytes body = metadataHandler();
    body.insert(body.end(), ilst.begin(), ilst.end());
    Bytes meta = wrap("meta", 0, body, true);
    if (where.udta) {
      splice.begin = splice.end = behind(where.udta->dataOffset(), where.udtaChildren);
      splice.made = std::move(meta);
      splice.enclosing = {where.moov, *where.udta};
      siblings = &where.udtaChildren;
    } else {
      splice.begin = splice.end = behind(where.moov.dataOffset(), where.moovChildren);
      splice.made = wrap("udta", 0, meta, false);
      splice.enclosing = {where.moov};
      siblings = &where.moovChildren;
    }
    splice.list = splice.made;
  }
  if (!siblings->empty() && moov.u32be(siblings->back().offset) == 0u) splice.openEnded = siblings->back();
  return splice;
}

// Writes the size of an enclosing atom grown by `delta`, in its own header form.
Status patchSize(Bytes& moov, const AtomHeader& atom, std::int64_t delta) {
  const std::uint64_t size = atom.size + static_cast<std::uint64_t>(delta);
  if (atom.extended()) {
    for (int i = 0; i < 8; ++i) moov[atom.offset + 8 + i] = static_cast<std::uint8_t>(size >> (56 - 8 * i));
    return {};
  }
  if (size > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
  for (int i = 0; i < 4; ++i) moov[atom.offset + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return {};
}

}  // namespace

Bytes freeAtom(std::uint32_t size) {
  ByteWriter out(size);
  out.u32be(size).text("free").zeros(size - kFreeHeader);
  return out.take();
}

Result<MoovEdit> replaceIlst(ByteView moov, std::uint64_t moovOffset, const Bytes& ilst, std::uint32_t padding) {
  auto where = locateIlst(moov);
  if (!where) return std::unexpected(where.error());
  MoovEdit edit;
  if (!where->ilst && ilst.empty()) {
    // No list to remove: the file stays as it is.
    edit.moov = moov.sub(0, where->moov.size)->copy();
    edit.changeAt = moovOffset + where->moov.end();
    return edit;
  }
  Splice splice = where->ilst ? replaceList(*where, ilst, padding) : addList(moov, *where, ilst);
  edit.delta = static_cast<std::int64_t>(splice.size()) - static_cast<std::int64_t>(splice.end - splice.begin);
  edit.changeAt = moovOffset + splice.begin;

  ByteSpan old = moov.span().first(static_cast<std::size_t>(where->moov.size));
  edit.moov.reserve(old.size() - (splice.end - splice.begin) + splice.size());
  edit.moov.insert(edit.moov.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(splice.begin));
  edit.moov.insert(edit.moov.end(), splice.list.begin(), splice.list.end());
  edit.moov.insert(edit.moov.end(), splice.free.begin(), splice.free.end());
  edit.moov.insert(edit.moov.end(), old.begin() + static_cast<std::ptrdiff_t>(splice.end), old.end());
  // Every enclosing atom starts before the splice, so its header has not moved.
  if (edit.delta != 0)
    for (const AtomHeader& atom : splice.enclosing)
      if (auto ok = patchSize(edit.moov, atom, edit.delta); !ok) return std::unexpected(ok.error());
  if (splice.openEnded)
    if (auto ok = patchSize(edit.moov, *splice.openEnded, 0); !ok) return std::unexpected(ok.error());
  // Readers take the first list; any further one in meta becomes a free atom
  // of the same size, or it would be taken for the list once the first is
  // gone.
  for (const AtomHeader& child : where->metaChildren) {
    if (!child.is("ilst") || (where->ilst && child.offset == where->ilst->offset)) continue;
    if (child.offset < splice.end && child.end() > splice.begin) continue;
    const std::uint64_t at = child.offset + (child.offset >= splice.end ? static_cast<std::uint64_t>(edit.delta) : 0);
    std::copy_n("free", 4, edit.moov.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  return edit;
}

}  // namespace tw::mp4
