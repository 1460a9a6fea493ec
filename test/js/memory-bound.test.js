'use strict';
// Memory bounded by the input: small crafted files (see helpers/crafted.js)
// cost a few MiB in every one of the ten functions, and a write never grows
// a file by more than the record and the padding. Non-regular files
// (devices, FIFOs, /proc entries) end at once with a clean failure.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const path = require('node:path');

const tw = require('../../index.js');
const { crafted } = require('./helpers/crafted');
const { tempDir, images } = require('./helpers/fixtures');
const { tenCalls } = require('./helpers/ten-calls');

const run = promisify(execFile);
const MEASURE = path.join(__dirname, 'helpers', 'measure-child.js');
const MiB = 1 << 20;
// The rule the README states: a call's peak stays within 16 MiB above the
// process's level for inputs under 100 KB; a write adds no more than the
// record, the padding and the inflated-frame allowance.
const PEAK_LIMIT = 16 * MiB;
const GROWTH_LIMIT = 64 * 1024;

async function inParallel(jobs, width) {
  const results = [];
  let next = 0;
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < jobs.length) {
      const i = next++;
      results[i] = await jobs[i]();
    }
  }));
  return results;
}

describe('crafted files cost memory bounded by their size', () => {
  it('keeps every function on every crafted file within the peak and growth limits', async (t) => {
    const dir = tempDir(t);
    const names = Object.keys(tenCalls(tw, '', Buffer.alloc(0), images.jpeg));
    const jobs = [];
    for (const [file, make] of Object.entries(crafted)) {
      const bytes = make();
      assert.ok(bytes.length < 100_000, file);
      const at = path.join(dir, file);
      fs.writeFileSync(at, bytes);
      for (const name of names) {
        jobs.push(async () => {
          const { stdout } = await run(process.execPath, [MEASURE, at, name], { timeout: 30_000 });
          return { file, ...JSON.parse(stdout) };
        });
      }
    }
    for (const r of await inParallel(jobs, 8)) {
      const where = `${r.name} on ${r.file}`;
      assert.ok(r.peakAbove <= PEAK_LIMIT, `${where}: peak ${(r.peakAbove / MiB).toFixed(1)} MiB`);
      if (r.ok && r.outputSize !== undefined) {
        assert.ok(r.outputSize <= r.inputSize + GROWTH_LIMIT, `${where}: ${r.inputSize} -> ${r.outputSize} bytes`);
      }
      if (!r.ok) assert.equal(r.code, 'GenericFailure', where);
      // Frames that are only kept are never inflated, so these read.
      if (r.file.startsWith('priv-')) assert.ok(r.ok, `${where}: ${r.message}`);
      // Converted frames inflating past the tag's budget are refused.
      if (r.file === 'txxx-zeros.mp3') assert.match(r.message, /Failed to read audio file$/, where);
    }
  });
});

describe('non-regular files', () => {
  const settle = async (promise) => {
    try {
      return { value: await promise };
    } catch (error) {
      return { error };
    }
  };

  const fifo = (t) => {
    const at = path.join(tempDir(t), 'fifo');
    const made = require('node:child_process').spawnSync('mkfifo', [at]);
    if (made.status !== 0) t.skip('mkfifo is not available');
    return at;
  };

  const targets = [
    { name: '/dev/zero', at: () => '/dev/zero' },
    { name: '/dev/urandom', at: () => '/dev/urandom' },
    { name: '/proc/self/maps', at: () => '/proc/self/maps' },
    { name: 'a FIFO without a writer', at: fifo },
  ];
  for (const target of targets) {
    it(`fails every path function on ${target.name} at once, without reading it`, async (t) => {
      const at = target.at(t);
      if (!fs.existsSync(at)) return t.skip(`${at} does not exist`);
      const calls = tenCalls(tw, at, Buffer.alloc(0), images.jpeg);
      for (const name of ['readTags', 'writeTags', 'clearTags', 'readCoverImageFromFile', 'writeCoverImageToFile']) {
        const before = process.memoryUsage.rss();
        const { error } = await settle(calls[name]());
        assert.ok(error instanceof Error, `${name} on ${at} must fail`);
        assert.equal(error.code, 'GenericFailure');
        assert.match(error.message, /^(Failed to write cover image to buffer: )?Failed to (read audio file|guess file type)$/);
        assert.ok(process.memoryUsage.rss() - before < PEAK_LIMIT, `${name} on ${at}`);
      }
    });
  }
});
