#!/usr/bin/env node
// Prints one line per fixture and operation: the sha256 of what the buffer
// forms return (or of the rejection's message and reason). Run it before and
// after a change that must keep every output byte for byte, and diff the two:
//   node scripts/output-hashes.js > /tmp/before.txt
//   ... change, build ...
//   node scripts/output-hashes.js > /tmp/after.txt && diff /tmp/before.txt /tmp/after.txt
// The edits cover a tag that fits the old room, one that outgrows it by more
// than 64 KiB (a large cover), a cover of each image type and a whole-tag patch.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const tw = require('../index.js');

const root = path.resolve(__dirname, '..');
const fixtures = path.join(root, 'test', 'fixtures');
const images = path.join(fixtures, 'images');

function audioFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...audioFiles(full));
    else if (!/\.(sh|py|cpp|md|js|json)$/.test(entry.name)) out.push(full);
  }
  return out.sort();
}

function hash(value) {
  return crypto.createHash('sha256').update(value).digest('hex').slice(0, 16);
}

function stable(value) {
  if (Buffer.isBuffer(value)) return `<${value.length}:${hash(value)}>`;
  if (Array.isArray(value)) return `[${value.map(stable).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort().map((k) => `${k}:${stable(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

async function outcome(run) {
  try {
    const value = await run();
    return Buffer.isBuffer(value) ? `${value.length} ${hash(value)}` : hash(stable(value ?? null));
  } catch (err) {
    return `error ${err.reason ?? ''} ${JSON.stringify(err.message)}`;
  }
}

async function main() {
  const png = fs.readFileSync(path.join(images, 'cover.png'));
  const big = Buffer.alloc(100 * 1024, 0x5a);
  png.copy(big);
  const small = { title: 'Maintainer pass', artists: ['A', 'B'], year: 2024, track: { no: 3, of: 9 }, comment: 'c' };
  const large = { ...small, image: { data: big, mimeType: 'image/png', description: 'big' } };
  const patch = { tags: { TITLE: ['T'], MUSICBRAINZ_ALBUMID: ['x-y'], 'CUSTOM KEY': ['1', '2'] } };
  const covers = fs.readdirSync(images).sort().map((name) => [name, fs.readFileSync(path.join(images, name))]);
  for (const file of audioFiles(fixtures)) {
    const audio = fs.readFileSync(file);
    const name = path.relative(fixtures, file);
    const ops = [
      ['readTags', () => tw.readTagsFromBuffer(audio)],
      ['readMetadata', () => tw.readMetadataFromBuffer(audio)],
      ['readCover', () => tw.readCoverImageFromBuffer(audio)],
      ['writeSmall', () => tw.writeTagsToBuffer(audio, small)],
      ['writeLarge', () => tw.writeTagsToBuffer(audio, large)],
      ['writeEmpty', () => tw.writeTagsToBuffer(audio, {})],
      ['clear', () => tw.clearTagsToBuffer(audio)],
      ['writeMetadata', () => tw.writeMetadataToBuffer(audio, patch)],
      ...covers.map(([image, bytes]) => [`cover:${image}`, () => tw.writeCoverImageToBuffer(audio, bytes)]),
    ];
    for (const [op, run] of ops) process.stdout.write(`${name} ${op} ${await outcome(run)}\n`);
    // Saves over this library's own output: the large cover dropped (the
    // tag shrinks and leaves room), then a small tag into that room.
    const shrunk = async () => tw.writeMetadataToBuffer(await tw.writeTagsToBuffer(audio, large), { pictures: [] });
    process.stdout.write(`${name} shrink ${await outcome(shrunk)}\n`);
    process.stdout.write(`${name} refill ${await outcome(async () => tw.writeTagsToBuffer(await shrunk(), small))}\n`);
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
