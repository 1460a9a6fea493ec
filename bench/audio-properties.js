#!/usr/bin/env node
// What the audio properties cost: readMetadata (tags and properties) against
// readTags (tags alone) and TagLib's FileRef with and without its audio
// properties, over the files of test/fixtures/properties that TagLib opens
// (every container, 1 s to 61 s), one call at a time. Prints one Markdown
// table: files a second, and the bytes each call reads (/proc/self/io).
//
//   node bench/audio-properties.js [--min-seconds=2]
//
// Needs libtag1-dev and g++ for the TagLib rows. Nothing here asserts a timing.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const tw = require('..');
const { run, runJson } = require('./tools');

const folder = path.join(__dirname, '..', 'test', 'fixtures', 'properties');
const minSeconds = Number((process.argv.find((a) => a.startsWith('--min-seconds=')) ?? '=2').split('=')[1]);

function rchar() {
  return Number(fs.readFileSync('/proc/self/io', 'utf8').match(/^rchar: (\d+)/m)[1]);
}

async function timeReader(files, read) {
  const bytesBefore = rchar();
  for (const file of files) await read(file);
  const bytesPerCall = (rchar() - bytesBefore) / files.length;
  let calls = 0;
  const start = process.hrtime.bigint();
  let seconds = 0;
  do {
    for (const file of files) await read(file);
    calls += files.length;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  } while (seconds < minSeconds);
  return { rate: calls / seconds, bytesPerCall };
}

async function main() {
  const { fixtures } = JSON.parse(fs.readFileSync(path.join(folder, 'expected.json'), 'utf8'));
  const files = fixtures.filter((f) => f.taglib !== null).map((f) => path.join(folder, f.file));
  const rows = [];
  rows.push(['tagweave readTags', await timeReader(files, (f) => tw.readTags(f))]);
  if (typeof tw.readMetadata === 'function') {
    rows.push(['tagweave readMetadata (with .audio)', await timeReader(files, (f) => tw.readMetadata(f))]);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-bench-props-'));
  try {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'taglib'], { encoding: 'utf8' }).trim().split(/\s+/);
    const helper = path.join(dir, 'taglib_bench');
    await run('g++', ['-O2', '-std=c++17', path.join(__dirname, 'taglib_bench.cpp'), '-o', helper, ...flags]);
    const list = path.join(dir, 'list.txt');
    fs.writeFileSync(list, files.join('\n') + '\n');
    for (const [label, mode] of [['TagLib FileRef(path, false)', 'read'], ['TagLib FileRef(path, true)', 'read-audio']]) {
      const result = await runJson(helper, [mode, list, String(minSeconds)]);
      rows.push([label, result.failures ? null : { rate: result.files / result.seconds, bytesPerCall: null }]);
    }
  } catch (error) {
    rows.push(['TagLib', null, String(error.message).split('\n')[0]]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`${files.length} files of test/fixtures/properties, one call at a time, ${minSeconds} s a row\n`);
  console.log('| Reader | files/s | µs a file | KiB read a call |');
  console.log('|---|---:|---:|---:|');
  for (const [label, r, why] of rows) {
    if (!r) {
      console.log(`| ${label} | ${why ?? 'failed'} | | |`);
      continue;
    }
    const kib = r.bytesPerCall === null ? '' : (r.bytesPerCall / 1024).toFixed(1);
    console.log(`| ${label} | ${Math.round(r.rate)} | ${(1e6 / r.rate).toFixed(1)} | ${kib} |`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
