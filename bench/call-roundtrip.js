#!/usr/bin/env node
// What one call costs, apart from the tag work:
//   node bench/call-roundtrip.js [--json] [seconds per case]
// - the round trip of a call that fails at once (readTagsFromBuffer of ten
//   bytes) at one call in flight, next to fs.promises.stat of a file;
// - readTags of a small tagged MP3 at 1 and 16 calls in flight, in files/s.
// TAGWEAVE_BENCH_ADDON=<path to tagweave.node> measures another build.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const args = process.argv.slice(2);
const json = args.includes('--json');
const seconds = Number(args.find((a) => !a.startsWith('--')) || 2);
const tw = process.env.TAGWEAVE_BENCH_ADDON ? require(path.resolve(process.env.TAGWEAVE_BENCH_ADDON)) : require('..');
const fixture = path.join(__dirname, '..', 'test', 'fixtures', 'mpeg', 'id3v24.mp3');

/** Runs `call` with `inFlight` calls pending at all times for about `seconds`; calls per second. */
async function rate(call, inFlight) {
  // Warm up first: the first calls start threads and fill caches.
  const warmUntil = process.hrtime.bigint() + 200_000_000n;
  while (process.hrtime.bigint() < warmUntil) await call().catch(() => {});
  let done = 0;
  const start = process.hrtime.bigint();
  const end = start + BigInt(Math.round(seconds * 1e9));
  const lane = async () => {
    while (process.hrtime.bigint() < end) {
      await call().catch(() => {});
      done++;
    }
  };
  await Promise.all(Array.from({ length: inFlight }, lane));
  return done / (Number(process.hrtime.bigint() - start) / 1e9);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-roundtrip-'));
  try {
    const file = path.join(dir, 'small.mp3');
    fs.copyFileSync(fixture, file);
    const tiny = Buffer.alloc(10);
    const results = {
      failingCallMicros: 1e6 / (await rate(() => tw.readTagsFromBuffer(tiny), 1)),
      statMicros: 1e6 / (await rate(() => fs.promises.stat(file), 1)),
      readTags1: await rate(() => tw.readTags(file), 1),
      readTags16: await rate(() => tw.readTags(file), 16),
    };
    if (json) {
      console.log(JSON.stringify(results));
      return;
    }
    const processors = os.availableParallelism?.() ?? os.cpus().length;
    console.log(`${processors} processors, ${seconds} s per case, ${path.basename(fixture)} (${fs.statSync(file).size} bytes)`);
    console.log(`failing call round trip, 1 in flight  ${results.failingCallMicros.toFixed(1).padStart(8)} µs`);
    console.log(`fs.promises.stat, 1 in flight         ${results.statMicros.toFixed(1).padStart(8)} µs`);
    console.log(`readTags, 1 in flight                 ${results.readTags1.toFixed(0).padStart(8)} files/s`);
    console.log(`readTags, 16 in flight                ${results.readTags16.toFixed(0).padStart(8)} files/s`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
