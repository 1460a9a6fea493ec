'use strict';
// Small hostile files that once cost far more memory than their size, made
// from the committed tagless MP3. Run as a script to write them to a folder:
//   node test/js/helpers/crafted.js OUTDIR
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const AUDIO = fs.readFileSync(path.join(__dirname, '..', '..', 'fixtures', 'mpeg', 'no-tags.mp3'));

const u32be = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n >>> 0); return b; };
const synchsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);

/** An ID3v2.3 frame with the compression flag: the announced size, then the zlib stream. */
function compressedV23Frame(id, announced, content) {
  const body = Buffer.concat([u32be(announced), zlib.deflateSync(content)]);
  return Buffer.concat([Buffer.from(id, 'latin1'), u32be(body.length), Buffer.from([0x00, 0x80]), body]);
}

function id3v23Mp3(frames) {
  const body = Buffer.concat(frames);
  const header = Buffer.concat([Buffer.from('ID3'), Buffer.from([3, 0, 0]), synchsafe(body.length)]);
  return Buffer.concat([header, body, AUDIO.subarray(0, 1000)]);
}

const owner = Buffer.from('crafted\0', 'latin1');
const titleFrame = Buffer.concat([Buffer.from('TIT2'), u32be(6), Buffer.from([0, 0, 0]), Buffer.from('Title', 'latin1')]);

/** The crafted files, by name. */
const crafted = {
  // 4,300 private frames each announcing 4 GiB and inflating to one byte.
  'priv-flood.mp3': () =>
    id3v23Mp3([titleFrame, ...Array.from({ length: 4300 }, () =>
      compressedV23Frame('PRIV', 0xffffffff, Buffer.from([0x41])))]),
  // Four private frames of 16 MiB of zeros each, compressed.
  'priv-zeros.mp3': () => {
    const zeros = Buffer.concat([owner, Buffer.alloc((16 << 20) - owner.length)]);
    const frame = compressedV23Frame('PRIV', zeros.length, zeros);
    return id3v23Mp3([titleFrame, frame, frame, frame, frame]);
  },
  // Four user text frames of 8 MiB of one letter each, compressed: these are
  // converted to items, so they must be inflated, and the budget refuses them.
  'txxx-zeros.mp3': () => {
    const text = Buffer.concat([Buffer.from([0]), Buffer.from('big\0', 'latin1'), Buffer.alloc(8 << 20, 0x61)]);
    const frame = compressedV23Frame('TXXX', text.length, text);
    return id3v23Mp3([titleFrame, frame, frame, frame, frame]);
  },
};

module.exports = { crafted };

if (require.main === module) {
  const out = process.argv[2];
  if (!out) {
    process.stderr.write('usage: node crafted.js OUTDIR\n');
    process.exit(2);
  }
  fs.mkdirSync(out, { recursive: true });
  for (const [name, make] of Object.entries(crafted)) {
    const bytes = make();
    fs.writeFileSync(path.join(out, name), bytes);
    process.stdout.write(`${name}\t${bytes.length}\n`);
  }
}
