'use strict';
// Prints one sha256 per file of what tagweave reads from it (and, on request,
// what its buffer writes make of it), so that two builds can be shown to read
// and write every file the same way:
//   node bench/record-digest.js [--writes | --edits] [--ops] DIR_OR_FILE... > digests.txt
//   diff before.txt after.txt
// Each digest covers readTags, readTagsFromBuffer, readCoverImageFromFile,
// readMetadata and readMetadataFromBuffer (their values, or their errors'
// code, message and kind). --writes adds the bytes of writeTagsToBuffer
// (three fields), clearTagsToBuffer and writeMetadataToBuffer (an empty
// patch), which hold every frame a read kept. --edits adds, on top of those,
// a tag that fits the old room and one that outgrows it by more than 64 KiB
// (a large cover), an empty record, a whole-tag patch, a cover of each image
// in test/fixtures/images, and two saves over this library's own output (the
// large cover dropped, then a small tag into the room it left). --ops prints
// one line per file and operation instead of one per file, to tell which
// operation changed. With no DIR_OR_FILE the test fixtures are digested.
// TAGWEAVE_BENCH_ADDON=path digests another build of tagweave.node.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const tw = process.env.TAGWEAVE_BENCH_ADDON ? require(path.resolve(process.env.TAGWEAVE_BENCH_ADDON)) : require('..');
const fixtures = path.join(__dirname, '..', 'test', 'fixtures');
const images = path.join(fixtures, 'images');

// Every file under a folder (a fixture folder's scripts give error lines).
function files(target, out) {
  const stat = fs.statSync(target);
  if (!stat.isDirectory()) {
    out.push(target);
    return out;
  }
  for (const name of fs.readdirSync(target).sort()) files(path.join(target, name), out);
  return out;
}

// A value as stable text: Buffers by their digest, objects key by key in
// their own order (which is part of what a read gives).
function stable(value) {
  if (value === undefined) return 'undefined';
  if (Buffer.isBuffer(value)) return `<buffer ${value.length} ${crypto.createHash('sha256').update(value).digest('hex')}>`;
  if (value instanceof Uint8Array) return stable(Buffer.from(value.buffer, value.byteOffset, value.byteLength));
  if (Array.isArray(value)) return `[${value.map(stable).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).map((k) => `${JSON.stringify(k)}:${stable(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

async function outcome(call) {
  try {
    return `ok ${stable(await call())}`;
  } catch (err) {
    return `error ${stable({ code: err.code, message: err.message, kind: err.kind })}`;
  }
}

function editRecords() {
  const png = fs.readFileSync(path.join(images, 'cover.png'));
  const big = Buffer.alloc(100 * 1024, 0x5a);
  png.copy(big);
  const small = { title: 'Maintainer pass', artists: ['A', 'B'], year: 2024, track: { no: 3, of: 9 }, comment: 'c' };
  return {
    small,
    large: { ...small, image: { data: big, mimeType: 'image/png', description: 'big' } },
    patch: { tags: { TITLE: ['T'], MUSICBRAINZ_ALBUMID: ['x-y'], 'CUSTOM KEY': ['1', '2'] } },
    covers: fs.readdirSync(images).sort().map((name) => [name, fs.readFileSync(path.join(images, name))]),
  };
}

// The operations digested for one file, as [name, call] pairs.
function operations(file, bytes, mode, edits) {
  const ops = [
    ['readTags', () => tw.readTags(file)],
    ['readTagsFromBuffer', () => tw.readTagsFromBuffer(bytes)],
    ['readCoverImageFromFile', () => tw.readCoverImageFromFile(file)],
  ];
  if (tw.readMetadata) {
    ops.push(['readMetadata', () => tw.readMetadata(file)]);
    ops.push(['readMetadataFromBuffer', () => tw.readMetadataFromBuffer(bytes)]);
  }
  if (mode === 'reads') return ops;
  ops.push(['writeThree', () => tw.writeTagsToBuffer(bytes, { title: 'Digest', artists: ['A', 'B'], album: 'C' })]);
  ops.push(['clear', () => tw.clearTagsToBuffer(bytes)]);
  if (tw.writeMetadataToBuffer) ops.push(['writeMetadataEmpty', () => tw.writeMetadataToBuffer(bytes, {})]);
  if (mode === 'writes') return ops;
  const { small, large, patch, covers } = edits;
  const shrunk = async () => tw.writeMetadataToBuffer(await tw.writeTagsToBuffer(bytes, large), { pictures: [] });
  ops.push(
    ['writeSmall', () => tw.writeTagsToBuffer(bytes, small)],
    ['writeLarge', () => tw.writeTagsToBuffer(bytes, large)],
    ['writeEmpty', () => tw.writeTagsToBuffer(bytes, {})],
    ['writeMetadata', () => tw.writeMetadataToBuffer(bytes, patch)],
    ...covers.map(([image, cover]) => [`cover:${image}`, () => tw.writeCoverImageToBuffer(bytes, cover)]),
    ['shrink', shrunk],
    ['refill', async () => tw.writeTagsToBuffer(await shrunk(), small)],
  );
  return ops;
}

const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

async function main() {
  const args = process.argv.slice(2);
  const mode = args.includes('--edits') ? 'edits' : args.includes('--writes') ? 'writes' : 'reads';
  const perOp = args.includes('--ops');
  const targets = args.filter((a) => !a.startsWith('--'));
  if (args.some((a) => a.startsWith('--') && !['--edits', '--writes', '--ops'].includes(a))) {
    console.error('usage: node bench/record-digest.js [--writes | --edits] [--ops] [DIR_OR_FILE...]');
    process.exitCode = 2;
    return;
  }
  if (targets.length === 0) targets.push(fixtures);
  const edits = mode === 'edits' ? editRecords() : null;
  const all = crypto.createHash('sha256');
  let count = 0;
  const emit = (line) => {
    all.update(`${line}\n`);
    process.stdout.write(`${line}\n`);
  };
  for (const target of targets) {
    for (const file of files(target, [])) {
      const bytes = fs.readFileSync(file);
      const parts = [];
      for (const [name, call] of operations(file, bytes, mode, edits)) {
        const result = await outcome(call);
        if (perOp) emit(`${sha256(result)}  ${file} ${name}`);
        parts.push(result);
      }
      if (!perOp) emit(`${sha256(parts.join('\n'))}  ${file}`);
      count++;
    }
  }
  process.stdout.write(`${all.digest('hex')}  (${count} files)\n`);
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
