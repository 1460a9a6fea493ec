#!/usr/bin/env node
// A tour of tagweave on copies of the bundled fixtures: read, write, read
// back, put in a cover, clear. Run with `npm run demo` after `npm install`.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tw = require('..');

const fixtures = path.join(__dirname, '..', 'test', 'fixtures');

/** A record for printing: image bytes shown by their length. */
function show(record) {
  const out = { ...record };
  if (out.image) out.image = { ...out.image, data: `<${out.image.data.length} bytes>` };
  return JSON.stringify(out);
}

async function tour(dir, name) {
  const file = path.join(dir, path.basename(name));
  fs.copyFileSync(path.join(fixtures, name), file);
  console.log(`\n${name} (${fs.statSync(file).size} bytes)`);
  console.log('  read     ', show(await tw.readTags(file)));

  await tw.writeTags(file, {
    title: 'Demo Title',
    artists: ['Alice', 'Bob'],
    album: 'Demo Album',
    year: 2024,
    track: { no: 3, of: 12 },
  });
  console.log('  written  ', show(await tw.readTags(file)));

  const cover = fs.readFileSync(path.join(fixtures, 'images', 'cover.png'));
  await tw.writeCoverImageToFile(file, cover);
  const back = await tw.readCoverImageFromFile(file);
  console.log('  cover    ', back ? `${back.length} bytes, same as written: ${back.equals(cover)}` : 'none');

  // The buffer forms leave the input alone and give the new file.
  const bytes = fs.readFileSync(file);
  const retitled = await tw.writeTagsToBuffer(bytes, { title: 'Only In Memory' });
  console.log('  in memory', show(await tw.readTagsFromBuffer(retitled)), `(file still "${(await tw.readTags(file)).title}")`);

  await tw.clearTags(file);
  console.log('  cleared  ', show(await tw.readTags(file)), `(${fs.statSync(file).size} bytes)`);
}

/** One line per file type: what a read finds, then a write, a cover and a clear. */
async function brief(dir, name) {
  const file = path.join(dir, path.basename(name));
  fs.copyFileSync(path.join(fixtures, name), file);
  const before = await tw.readTags(file);
  await tw.writeTags(file, { title: 'Demo Title', artists: ['Alice', 'Bob'], track: { no: 3, of: 12 } });
  const cover = fs.readFileSync(path.join(fixtures, 'images', 'cover.jpg'));
  await tw.writeCoverImageToFile(file, cover);
  const after = await tw.readTags(file);
  const coverBack = await tw.readCoverImageFromFile(file);
  await tw.clearTags(file);
  const cleared = await tw.readTags(file);
  console.log(`  ${name.padEnd(32)} read "${before.title ?? ''}"; wrote "${after.title}" ` +
    `by ${after.artists.join(' & ')}, track ${after.track.no}/${after.track.of}, ` +
    `cover ${coverBack && coverBack.equals(cover) ? 'kept' : 'lost'}; cleared: ${show(cleared)}`);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-demo-'));
  try {
    for (const name of ['mpeg/id3v24-id3v1.mp3', 'mpeg/id3v23-other-tool.mp3']) {
      await tour(dir, name);
    }
    console.log('\nEvery file type: read, write, cover, read back, clear');
    for (const name of ['aac/no-tags.aac', 'flac/metaflac-tags-cover.flac', 'ogg/vorbis-tags.ogg', 'ogg/opus-tags.opus',
      'ogg/speex-tags.spx', 'mp4/tags-cover.m4a', 'wav/info.wav', 'aiff/text-chunks.aiff', 'ape/tagged.ape',
      'mpc/tagged.mpc', 'wavpack/tagged.wv']) {
      await brief(dir, name);
    }
    // Failures reject with a code and a fixed message.
    await tw.readTags(path.join(dir, 'missing.mp3')).catch((err) => {
      console.log(`\nmissing file: ${err.code}: ${err.message}`);
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
