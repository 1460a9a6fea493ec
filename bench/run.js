#!/usr/bin/env node
// Throughput of the main jobs on a library of copied fixture files:
//   node bench/run.js [fileCount]
// Prints files per second for readTags, writeTags, readTagsFromBuffer and
// writeTagsToBuffer. When the optional peer package music-metadata is
// installed (npm install --no-save music-metadata), its parseFile is timed on
// the same files for comparison.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tw = require('..');

const count = Number(process.argv[2] || 2000);
const fixture = path.join(__dirname, '..', 'test', 'fixtures', 'mpeg', 'id3v24.mp3');

async function timed(label, fn) {
  const start = process.hrtime.bigint();
  await fn();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`${label.padEnd(28)} ${(count / seconds).toFixed(0).padStart(8)} files/s  (${seconds.toFixed(2)} s)`);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-bench-'));
  try {
    const bytes = fs.readFileSync(fixture);
    const files = [];
    for (let i = 0; i < count; i++) {
      const file = path.join(dir, `track-${i}.mp3`);
      fs.writeFileSync(file, bytes);
      files.push(file);
    }
    console.log(`${count} copies of ${path.basename(fixture)} (${bytes.length} bytes), ${os.availableParallelism?.() ?? os.cpus().length} processors`);
    await timed('readTags', () => Promise.all(files.map((f) => tw.readTags(f))));
    await timed('writeTags', () =>
      Promise.all(files.map((f, i) => tw.writeTags(f, { title: `Track ${i}`, track: { no: i % 99 } }))));
    await timed('readTagsFromBuffer', () => Promise.all(files.map(() => tw.readTagsFromBuffer(bytes))));
    await timed('writeTagsToBuffer', () =>
      Promise.all(files.map((f, i) => tw.writeTagsToBuffer(bytes, { title: `Track ${i}` }))));
    let mm = null;
    try {
      mm = await import('music-metadata');
    } catch {
      console.log('music-metadata not installed: peer timing skipped');
    }
    if (mm) await timed('music-metadata parseFile', () => Promise.all(files.map((f) => mm.parseFile(f))));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
