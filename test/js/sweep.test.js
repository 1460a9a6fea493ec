'use strict';
// The mutated-file sweep: every audio fixture cut at many lengths and with
// seeded bit flips (helpers/sweep-mutants.js, over 5,000 files), each through
// all ten functions, in child processes that run side by side. No child may
// die; every promise settles within 2 s; every failure is an Error of code
// "GenericFailure" with one of the cores' messages; a failed path write
// leaves the file byte for byte as it was; memory stays bounded.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const { mutants } = require('./helpers/sweep-mutants');

const CHILD = path.join(__dirname, 'helpers', 'sweep-child.js');
const SHARDS = Math.max(2, Math.min(14, os.availableParallelism() - 1));
// Each call on these few-KB inputs may cost at most 16 MiB (README,
// "Limits"); the rest of the allowance is the JavaScript heap of a child
// that makes some 4,000 calls before it collects its garbage.
const PEAK_LIMIT = 96 << 20;

function runShard(shard) {
  return new Promise((resolve) => {
    execFile(process.execPath, [CHILD, String(shard), String(SHARDS)], { timeout: 10 * 60_000, maxBuffer: 16 << 20 },
      (error, stdout, stderr) => resolve({ shard, error, stdout, stderr }));
  });
}

describe('mutated-file sweep', () => {
  it('settles every call on every mutant of every fixture cleanly', async (t) => {
    const total = mutants().length;
    assert.ok(total >= 5000, `only ${total} mutants`);
    const runs = await Promise.all(Array.from({ length: SHARDS }, (_, i) => runShard(i)));
    const sum = { mutants: 0, calls: 0, resolved: 0, rejected: 0, late: 0 };
    const problems = [];
    for (const run of runs) {
      assert.equal(run.error, null, `shard ${run.shard} died: ${run.error && run.error.message} ${run.stderr}`);
      const report = JSON.parse(run.stdout);
      for (const key of Object.keys(sum)) sum[key] += report.counts[key];
      problems.push(...report.problems);
      assert.ok(report.peakAbove <= PEAK_LIMIT, `shard ${run.shard}: peak ${(report.peakAbove / 2 ** 20).toFixed(1)} MiB`);
    }
    assert.equal(sum.mutants, total);
    assert.deepEqual(problems, []);
    assert.equal(sum.late, 0);
    t.diagnostic(`sweep: ${sum.mutants} mutants, ${sum.calls} calls, ${sum.resolved} resolved, ` +
      `${sum.rejected} rejected, ${sum.late} late, in ${SHARDS} processes`);
  });
});
