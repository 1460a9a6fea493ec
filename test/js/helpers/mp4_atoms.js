'use strict';
// A small reader of MP4 atom trees for the tests' layout checks (32- and
// 64-bit sizes; containers named by the caller).

/** The atoms in buf[start, end): `{ name, offset, size, headerSize }` each. */
function atoms(buf, start = 0, end = buf.length) {
  const out = [];
  let at = start;
  while (end - at >= 8) {
    let size = buf.readUInt32BE(at);
    let headerSize = 8;
    if (size === 1) {
      size = Number(buf.readBigUInt64BE(at + 8));
      headerSize = 16;
    } else if (size === 0) {
      size = end - at;
    }
    if (size < headerSize || at + size > end) throw new Error(`bad atom at ${at}`);
    out.push({ name: buf.toString('latin1', at + 4, at + 8), offset: at, size, headerSize });
    at += size;
  }
  return out;
}

/** The children of an atom (`skip` bytes of fields before them, 4 for meta). */
function children(buf, atom, skip = 0) {
  return atoms(buf, atom.offset + atom.headerSize + skip, atom.offset + atom.size);
}

/** The first atom along a path of names from the top level, or undefined. */
function find(buf, ...names) {
  let list = atoms(buf);
  let found;
  for (const name of names) {
    found = list.find((a) => a.name === name);
    if (!found) return undefined;
    list = children(buf, found, name === 'meta' ? 4 : 0);
  }
  return found;
}

/** `name:size` of each child of moov.udta.meta, e.g. ['hdlr:33', 'ilst:120', 'free:8']. */
function metaLayout(buf) {
  const meta = find(buf, 'moov', 'udta', 'meta');
  return meta ? children(buf, meta, 4).map((a) => `${a.name}:${a.size}`) : null;
}

/** Every tfhd base data offset with the offset of its moof, and the moof offsets of tfra. */
function fragmentOffsets(buf) {
  const out = { tfhd: [], tfra: [], moofs: [] };
  for (const top of atoms(buf)) {
    if (top.name === 'moof') {
      out.moofs.push(top.offset);
      for (const traf of children(buf, top).filter((a) => a.name === 'traf')) {
        for (const tfhd of children(buf, traf).filter((a) => a.name === 'tfhd')) {
          const body = tfhd.offset + tfhd.headerSize;
          if (buf.readUInt32BE(body) & 1) out.tfhd.push({ moof: top.offset, base: Number(buf.readBigUInt64BE(body + 8)) });
        }
      }
    } else if (top.name === 'mfra') {
      for (const tfra of children(buf, top).filter((a) => a.name === 'tfra')) {
        const body = tfra.offset + tfra.headerSize;
        const version = buf[body];
        const sizes = buf.readUInt32BE(body + 8);
        const count = buf.readUInt32BE(body + 12);
        const width = version === 1 ? 8 : 4;
        const entry = 2 * width + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
        for (let i = 0; i < count; i++) {
          const at = body + 16 + i * entry + width;
          out.tfra.push(width === 8 ? Number(buf.readBigUInt64BE(at)) : buf.readUInt32BE(at));
        }
      }
    }
  }
  return out;
}

module.exports = { atoms, children, find, metaLayout, fragmentOffsets };

/** The type codes of the data atoms of moov.udta.meta.ilst.covr, in order. */
function coverTypes(buf) {
  const covr = find(buf, 'moov', 'udta', 'meta', 'ilst', 'covr');
  return covr ? children(buf, covr).map((d) => buf.readUInt32BE(d.offset + 8)) : [];
}

module.exports.coverTypes = coverTypes;
