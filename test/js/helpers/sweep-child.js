'use strict';
// One shard of the mutated-file sweep (see sweep.test.js): builds the same
// mutants as every other shard from the committed fixtures, takes every
// SHARD_COUNT-th of them, and runs all ten functions on each. Prints one JSON
// line: the counts, the problems found (at most 50) and the peak resident
// memory above the level at the start.
//   node sweep-child.js SHARD SHARD_COUNT
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const tw = require(path.join(__dirname, '..', '..', '..', 'index.js'));
const { mutants } = require('./sweep-mutants');
const { tenCalls, pathWrites } = require('./ten-calls');
const { images } = require('./fixtures');

const [shard, count] = process.argv.slice(2).map(Number);
const SETTLE_MS = 2000;

// The messages the cores give (the same for paths and buffers).
const read = 'Failed to (read audio file|guess file type)';
const write = `^(${read}|Failed to write audio to buffer: .+)$`;
const clear = `^(${read}|Failed to write audio file: .+)$`;
const cover = `^Failed to write cover image to buffer: (${read}|Failed to write audio to buffer: .+)$`;
const allowed = {
  readTags: new RegExp(`^${read}$`),
  readTagsFromBuffer: new RegExp(`^${read}$`),
  readCoverImageFromFile: new RegExp(`^${read}$`),
  readCoverImageFromBuffer: new RegExp(`^${read}$`),
  writeTags: new RegExp(write, 's'),
  writeTagsToBuffer: new RegExp(write, 's'),
  clearTags: new RegExp(clear, 's'),
  clearTagsToBuffer: new RegExp(clear, 's'),
  writeCoverImageToFile: new RegExp(cover, 's'),
  writeCoverImageToBuffer: new RegExp(cover, 's'),
};

function settleWithin(promise, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve({ late: true }), ms); });
  return Promise.race([promise.then((value) => ({ value }), (error) => ({ error })), late])
    .finally(() => clearTimeout(timer));
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-sweep-'));
  const startRss = process.memoryUsage.rss();
  const counts = { mutants: 0, calls: 0, resolved: 0, rejected: 0, late: 0 };
  const problems = [];
  const problem = (text) => { if (problems.length < 50) problems.push(text); };
  const all = mutants();
  for (let i = shard; i < all.length; i += count) {
    const { label, bytes } = all[i];
    counts.mutants++;
    const file = path.join(dir, `m${i}`);
    const calls = tenCalls(tw, file, bytes, images.jpeg);
    for (const [name, call] of Object.entries(calls)) {
      fs.writeFileSync(file, bytes);
      counts.calls++;
      const r = await settleWithin(call(), SETTLE_MS);
      if (r.late) {
        counts.late++;
        problem(`${label}: ${name} did not settle within ${SETTLE_MS} ms`);
        continue;
      }
      if (!r.error) {
        counts.resolved++;
        continue;
      }
      counts.rejected++;
      const e = r.error;
      if (!(e instanceof Error) || e.code !== 'GenericFailure' || !allowed[name].test(e.message))
        problem(`${label}: ${name} rejected with ${e && e.code}: ${e && e.message}`);
      if (pathWrites.has(name) && !fs.readFileSync(file).equals(bytes))
        problem(`${label}: ${name} failed and changed the file`);
    }
    fs.rmSync(file, { force: true });
  }
  fs.rmSync(dir, { recursive: true, force: true });
  const peakAbove = process.resourceUsage().maxRSS * 1024 - startRss;
  process.stdout.write(JSON.stringify({ shard, counts, problems, peakAbove }) + '\n');
})();
