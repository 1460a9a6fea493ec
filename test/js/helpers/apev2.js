'use strict';
// APEv2 tags in test files: a small reader of the tag at the end of a file
// (before an ID3v1 tag) that reports what a generic reader hides (item and
// tag flags), a builder for hand-made tags, and WavPack's own verifier.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

/** Why wvunpack cannot serve as an oracle here, or false when it can. */
const wvunpackMissing = (() => {
  const r = spawnSync('wvunpack', ['--version'], { stdio: 'ignore' });
  return !r.error && r.status === 0 ? false : 'wvunpack (Debian wavpack) is not installed';
})();

/**
 * Runs WavPack's verifier (`wvunpack -q -v`, which decodes every block and
 * checks its CRC and the stored MD5) on the bytes; throws with its output
 * when it fails.
 */
function wvunpackVerify(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-wv-'));
  try {
    const file = path.join(dir, 'audio.wv');
    fs.writeFileSync(file, bytes);
    const r = spawnSync('wvunpack', ['-q', '-v', file], { encoding: 'utf8' });
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`wvunpack -v failed (status ${r.status}): ${r.stdout}${r.stderr}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * The APEv2 tag that ends at the end of `buf` or right before its ID3v1 tag:
 * `{ header, footer, items: [{ key, flags, value }] }` (header null when the
 * tag has none; value a Buffer), or null when there is no tag.
 */
function readApeTag(buf) {
  let end = buf.length;
  if (end >= 128 && buf.toString('latin1', end - 128, end - 125) === 'TAG') end -= 128;
  if (end < 32 || buf.toString('latin1', end - 32, end - 24) !== 'APETAGEX') return null;
  const field = (at) => ({
    version: buf.readUInt32LE(at + 8), size: buf.readUInt32LE(at + 12),
    count: buf.readUInt32LE(at + 16), flags: buf.readUInt32LE(at + 20),
  });
  const footer = field(end - 32);
  const itemsAt = end - footer.size;
  const header = buf.toString('latin1', itemsAt - 32, itemsAt - 24) === 'APETAGEX' ? field(itemsAt - 32) : null;
  const items = [];
  let at = itemsAt;
  for (let i = 0; i < footer.count; i++) {
    const size = buf.readUInt32LE(at);
    const flags = buf.readUInt32LE(at + 4);
    const nul = buf.indexOf(0, at + 8);
    const key = buf.toString('latin1', at + 8, nul);
    items.push({ key, flags, value: buf.subarray(nul + 1, nul + 1 + size) });
    at = nul + 1 + size;
  }
  return { header, footer, items, begin: itemsAt - (header ? 32 : 0), end };
}

/**
 * The bytes of an APEv2 tag: header (unless `header` is false), the items
 * `[key, flags, value]` (value a string or Buffer) and the footer, with
 * `tagFlags` added to both flags fields; `size` and `count` override the
 * fields, `headerFlags` and `footerFlags` the standard flags.
 */
function apeTag(items, {
  header = true, tagFlags = 0, size, count, headerFlags = 0xA0000000, footerFlags = 0x80000000,
} = {}) {
  const body = Buffer.concat(items.map(([key, flags, value]) => {
    const v = Buffer.isBuffer(value) ? value : Buffer.from(value, 'utf8');
    const head = Buffer.alloc(8);
    head.writeUInt32LE(v.length, 0);
    head.writeUInt32LE(flags, 4);
    return Buffer.concat([head, Buffer.from(key, 'latin1'), Buffer.from([0]), v]);
  }));
  const frame = (flags) => {
    const b = Buffer.alloc(32);
    b.write('APETAGEX', 0, 'latin1');
    b.writeUInt32LE(2000, 8);
    b.writeUInt32LE(size === undefined ? body.length + 32 : size, 12);
    b.writeUInt32LE(count === undefined ? items.length : count, 16);
    b.writeUInt32LE((flags | tagFlags) >>> 0, 20);
    return b;
  };
  return Buffer.concat([header ? frame(headerFlags) : Buffer.alloc(0), body, frame(footerFlags)]);
}

/**
 * The codec ffprobe names for the attached picture it finds in the bytes
 * (ffmpeg takes an APEv2 "Cover Art (Front)" item for one by its file name's
 * extension), or null when it finds none.
 */
function ffprobeCover(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-probe-'));
  try {
    const file = path.join(dir, 'audio');
    fs.writeFileSync(file, bytes);
    const r = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name:stream_disposition=attached_pic',
      '-of', 'json', file], { encoding: 'utf8' });
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`ffprobe failed (status ${r.status}): ${r.stderr}`);
    const pic = JSON.parse(r.stdout).streams.find((s) => s.disposition && s.disposition.attached_pic === 1);
    return pic ? pic.codec_name : null;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { wvunpackMissing, wvunpackVerify, readApeTag, apeTag, ffprobeCover };
