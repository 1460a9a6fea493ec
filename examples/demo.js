#!/usr/bin/env node
// A tour of tagweave on copies of one bundled sample of each file type:
// read what the sample holds, write a record, read it back, put in a cover,
// clear; one table. Then one MP3 step by step, the buffer forms included.
// Run with `npm run demo` in a clone.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tw = require('..');

const fixtures = path.join(__dirname, '..', 'test', 'fixtures');
const samples = [
  ['MPEG audio', 'mpeg/id3v24-id3v1.mp3'],
  ['AAC (ADTS)', 'aac/id3v24.aac'],
  ['FLAC', 'flac/metaflac-tags-cover.flac'],
  ['Ogg Vorbis', 'ogg/vorbis-tags.ogg'],
  ['Ogg Opus', 'ogg/opus-tags.opus'],
  ['Ogg Speex', 'ogg/speex-tags.spx'],
  ['MP4', 'mp4/tags-cover.m4a'],
  ['RIFF WAVE', 'wav/info-id3-chunk.wav'],
  ['AIFF', 'aiff/id3-text-chunks.aiff'],
  ["Monkey's Audio", 'ape/tagged.ape'],
  ['Musepack', 'mpc/tagged.mpc'],
  ['WavPack', 'wavpack/tagged.wv'],
  ['TrueAudio', 'trueaudio/id3v24-apev2.tta'],
  ['DSF', 'dsf/with-cover.dsf'],
  ['DSDIFF', 'dsdiff/diin-id3v24.dff'],
  ['ASF (WMA)', 'asf/with-cover.wma'],
  ['Matroska', 'matroska/vorbis-cover.mka'],
  ['WebM', 'matroska/opus-ffmpeg-tags.webm'],
];
const record = { title: 'Demo Title', artists: ['Alice', 'Bob'], album: 'Demo Album', year: 2024, track: { no: 3, of: 12 } };

/** A record in a few words: title, artists, year, track. */
function brief(tags) {
  if (Object.keys(tags).length === 0) return 'no tag';
  const filled = Object.values(tags).some((v) => !Array.isArray(v) || v.length > 0);
  if (!filled) return 'an empty tag';
  const track = tags.track ? ` #${tags.track.no ?? '?'}/${tags.track.of ?? '?'}` : '';
  const cover = tags.image ? ` +cover ${tags.image.mimeType ?? '?'}` : '';
  return `"${tags.title ?? ''}" by ${(tags.artists ?? []).join(' & ') || '-'}${tags.year ? `, ${tags.year}` : ''}${track}${cover}`;
}

async function row(dir, type, name) {
  const file = path.join(dir, path.basename(name));
  fs.copyFileSync(path.join(fixtures, name), file);
  const before = await tw.readTags(file);
  await tw.writeTags(file, record);
  const after = await tw.readTags(file);
  const same = Object.entries(record).every(([k, v]) => JSON.stringify(after[k]) === JSON.stringify(v));
  const png = fs.readFileSync(path.join(fixtures, 'images', 'cover.png'));
  await tw.writeCoverImageToFile(file, png);
  const cover = await tw.readCoverImageFromFile(file);
  await tw.clearTags(file);
  const cleared = await tw.readTags(file);
  return [type, name, brief(before), same ? 'read back equal' : `differs: ${brief(after)}`,
    cover && cover.equals(png) ? `${cover.length} B PNG` : 'none', brief(cleared)];
}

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

function table(rows) {
  const head = ['type', 'sample', 'read', 'after writeTags', 'cover', 'after clearTags'];
  const line = (cells) => `| ${cells.join(' | ')} |`;
  return [line(head), line(head.map(() => '---')), ...rows.map(line)].join('\n');
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-demo-'));
  try {
    const rows = await Promise.all(samples.map(([type, name]) => row(dir, type, name)
      .catch((err) => [type, name, `${err.code}: ${err.message}`, '', '', ''])));
    console.log(`Wrote ${JSON.stringify(record)} to a copy of each sample:\n`);
    console.log(table(rows));
    console.log('\nStep by step, the path and the buffer forms:');
    await tour(dir, 'mpeg/id3v23-other-tool.mp3');
    const err = await tw.readTags(path.join(dir, 'missing.mp3')).catch((e) => e);
    console.log(`\nA missing file rejects: ${err.code}: ${err.message}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
