#!/usr/bin/env node
// What one call costs, apart from the tag work:
//   node bench/call-roundtrip.js [--json] [seconds per case]
// - the round trip of a call that fails at once (readTagsFromBuffer of ten
//   bytes) at one call in flight, next to fs.promises.stat of a file;
// - readTags of a small tagged MP3 at 1, 16 and 64 calls in flight, in files/s;
// and for each case the JavaScript thread's processor time per call (on
// Linux, from /proc/thread-self/schedstat: the time the thread ran, whether
// it worked or polled; elsewhere the whole process's, marked so).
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

/** The processor time this thread has run, in µs, and whether it is this thread's alone. */
function threadMicros() {
  try {
    return { micros: Number(fs.readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[0]) / 1000, own: true };
  } catch {
    const usage = process.cpuUsage();
    return { micros: usage.user + usage.system, own: false };
  }
}

/**
 * Runs `call` with `inFlight` calls pending at all times for about `seconds`:
 * calls per second, and the JavaScript thread's processor µs per call.
 */
async function rate(call, inFlight) {
  // Warm up first: the first calls start threads and fill caches.
  const warmUntil = process.hrtime.bigint() + 200_000_000n;
  while (process.hrtime.bigint() < warmUntil) await call().catch(() => {});
  let done = 0;
  const cpuStart = threadMicros();
  const start = process.hrtime.bigint();
  const end = start + BigInt(Math.round(seconds * 1e9));
  const lane = async () => {
    while (process.hrtime.bigint() < end) {
      await call().catch(() => {});
      done++;
    }
  };
  await Promise.all(Array.from({ length: inFlight }, lane));
  const perSecond = done / (Number(process.hrtime.bigint() - start) / 1e9);
  const cpu = threadMicros();
  return { perSecond, jsMicros: (cpu.micros - cpuStart.micros) / done, jsOwn: cpu.own };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tagweave-roundtrip-'));
  try {
    const file = path.join(dir, 'small.mp3');
    fs.copyFileSync(fixture, file);
    const tiny = Buffer.alloc(10);
    const failing = await rate(() => tw.readTagsFromBuffer(tiny), 1);
    const stat = await rate(() => fs.promises.stat(file), 1);
    const reads = {};
    for (const inFlight of [1, 16, 64]) reads[inFlight] = await rate(() => tw.readTags(file), inFlight);
    const results = {
      failingCallMicros: 1e6 / failing.perSecond,
      statMicros: 1e6 / stat.perSecond,
      readTags1: reads[1].perSecond,
      readTags16: reads[16].perSecond,
      readTags64: reads[64].perSecond,
      jsThreadMicrosPerCall: {
        failingCall: failing.jsMicros, stat: stat.jsMicros,
        readTags1: reads[1].jsMicros, readTags16: reads[16].jsMicros, readTags64: reads[64].jsMicros,
      },
      jsThreadOnly: failing.jsOwn,
    };
    if (json) {
      console.log(JSON.stringify(results));
      return;
    }
    const processors = os.availableParallelism?.() ?? os.cpus().length;
    const js = (micros) => `${micros.toFixed(1).padStart(8)} µs on the JavaScript thread${results.jsThreadOnly ? '' : ' (whole process)'}`;
    const m = results.jsThreadMicrosPerCall;
    console.log(`${processors} processors, ${seconds} s per case, ${path.basename(fixture)} (${fs.statSync(file).size} bytes)`);
    console.log(`failing call round trip, 1 in flight  ${results.failingCallMicros.toFixed(1).padStart(8)} µs    ${js(m.failingCall)}`);
    console.log(`fs.promises.stat, 1 in flight         ${results.statMicros.toFixed(1).padStart(8)} µs    ${js(m.stat)}`);
    for (const inFlight of [1, 16, 64]) {
      const label = `readTags, ${inFlight} in flight`.padEnd(37);
      console.log(`${label} ${results[`readTags${inFlight}`].toFixed(0).padStart(8)} files/s ${js(m[`readTags${inFlight}`])}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
